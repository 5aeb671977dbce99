// --link PATH: a symbolic link at a fixed path to the tool's pseudo-terminal,
// whose own name changes from run to run, so that a ser2net configuration, a
// ports file or a unit can name the boards' device.
#pragma once

#include <string>

namespace qb::board {

class PortLink {
public:
    PortLink() = default;
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    ~PortLink() { Remove(); }

    // Makes `path` a link to `target`. Whatever is at `path` stays, with a
    // reason in `error`, unless it is a dangling link to a pseudo-terminal
    // (one an earlier run of the tool left when it was killed): that one is
    // replaced.
    bool Make(const std::string& path, const std::string& target, std::string& error);

    // Removes the link, if it is still the one made (a link someone put in
    // its place stays).
    void Remove();

private:
    std::string path_;
    std::string target_;
};

}  // namespace qb::board
