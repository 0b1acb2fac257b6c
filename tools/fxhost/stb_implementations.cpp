// SPDX-License-Identifier: MIT
// The single place where the stb libraries' code is compiled. fxhost reads
// only the formats whose completeness it can check (picture_checks.h).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#include "stb_easy_font.h"
#include "stb_image.h"
#include "stb_image_resize.h"
#include "stb_image_write.h"
