// Who an installation is for: 1 (the start value) the current user, 0 all users.
// Written by the command line and the window's scope buttons; read when an
// installation starts and when its shortcuts are made.
#pragma once

extern int InstallScope;
