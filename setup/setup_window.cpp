#include "setup_window.h"

int RunSetupWindow(HINSTANCE) {
  // The interactive window is not built yet: end at once rather than wait.
  return 0;
}
