#include "install_scope.h"

int InstallScope = 1;
