// The single place where the stb libraries' code is compiled.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STBI_WINDOWS_UTF8
#include "stb_easy_font.h"
#include "stb_image.h"
#include "stb_image_resize.h"
#include "stb_image_write.h"
