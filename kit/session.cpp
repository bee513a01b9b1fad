#include "kit/session.h"

namespace kit {

SessionState Session;

}  // namespace kit
