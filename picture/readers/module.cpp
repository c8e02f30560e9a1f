// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of a reader module: the build names its reader's functions in
// TESSARO_MODULE_READ and, for readers that decode row by row,
// TESSARO_MODULE_READ_FROM.
#include "picture/modules.h"
#include "picture/readers/readers.h"

#ifndef TESSARO_MODULE_READ_FROM
#define TESSARO_MODULE_READ_FROM nullptr
#endif

TESSARO_MODULE_TABLE(tessaro::PictureModuleCalls, .read = TESSARO_MODULE_READ,
                     .readFrom = TESSARO_MODULE_READ_FROM)
