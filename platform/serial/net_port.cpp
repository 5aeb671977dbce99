#include "platform/serial/net_port.h"

#include "platform/errors.h"

namespace qb::serial {

std::unique_ptr<Port> OpenNetworkPort(const PortOptions&, const NetworkAddress&, const std::string& device) {
    throw Error(kErrDeviceUnavailable, device + ": network ports are not available in this build");
}

}  // namespace qb::serial
