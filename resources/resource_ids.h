// SPDX-License-Identifier: MIT
#pragma once

// Ids of the string resources the host shows (language 0x0404).
#define IDS_EFFECT_NAME 101
#define IDS_CATEGORY 102
#define IDS_DESCRIPTION 103
