// Where the browser keeps the user's data: "Kestrelon\User Data" in the
// local application data folder. Both programs take that folder from one
// place: the shell's CSIDL_LOCAL_APPDATA, and only where the shell gives none
// the LOCALAPPDATA variable (which XP does not set).
#pragma once
#include <windows.h>

#include "bounded_string.h"

// The local application data folder into |out|. FALSE (|out| empty) when
// neither the shell nor the variable gives a full path that fits.
BOOL LocalAppDataFolder(PathBuffer out);

// <local application data>\Kestrelon\User Data into |out|; FALSE (|out|
// empty) when it cannot be named whole.
BOOL UserDataFolder(PathBuffer out);

// <local application data>\Kestrelon into |out|: the product's folder there.
BOOL ProductDataFolder(PathBuffer out);
