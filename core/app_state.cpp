#include "core/app_state.h"

namespace qb {

AppState app;

}  // namespace qb
