#include "kit/session.h"

SessionState Session;
