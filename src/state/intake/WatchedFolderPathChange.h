#pragma once

#include "platform/WatchedFolderPathChange.h"
