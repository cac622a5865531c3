#include "TestModule.h"
