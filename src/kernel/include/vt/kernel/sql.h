// The SQL pass-through (sqlstringconnect, sqlexec, prepareSQL, execSQL,
// beginWork, commitWork, ...) belongs to the data-access library: it lives in
// vt/data/passthrough.h, and a program that uses it links Veltrana::data.
// This header keeps the name under which the kernel used to offer it.
#pragma once

#include "vt/data/passthrough.h"
