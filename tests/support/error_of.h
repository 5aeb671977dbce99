// The number of the qb::Error an operation raises, or 0 when it raises none.
#pragma once

#include <functional>

#include "platform/errors.h"

namespace qb::testing {

inline int ErrorOf(const std::function<void()>& op) {
    try {
        op();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace qb::testing
