# zg_stb_image_dir(<variable> <system stb folder>): a folder whose stb_image.h is the one in the
# system's stb folder (Debian 12 ships 2.27) with two mends of undefined behaviour that crafted
# pictures reach. Each mend keeps what the decoder does on x86: the same pixels, the same
# answers. The folder comes first on the include path, so every #include <stb_image.h> of the
# program and its tests finds it.
#
# - JPEG: when a scan's data ends before its blocks do, the bit reader hands out the missing
#   bits as zeros and its count of bits goes below zero; the next refill then shifts a zero by
#   32 or more. The count starts again from zero instead: the buffer holds nothing but those
#   zeros by then.
# - PNG: an empty data chunk (IDAT) before any data is read with memcpy into a buffer not yet
#   made, a null pointer with a length of zero. Reading nothing succeeds at once instead.
#
# A header that differs from the one these mends were written for stops the configure: the
# mends are applied to the text they were read against or not at all.

# The one place `before` stands in `text` becomes `after`.
macro(zg_stb_mend text source before after)
  string(FIND "${${text}}" "${before}" zg_stb_at)
  if(zg_stb_at EQUAL -1)
    message(FATAL_ERROR "${source} is not the stb_image 2.27 the decoder's mends were written for")
  endif()
  string(REPLACE "${before}" "${after}" ${text} "${${text}}")
endmacro()

function(zg_stb_image_dir out system_dir)
  set(source "${system_dir}/stb_image.h")
  set(dir "${PROJECT_BINARY_DIR}/stb-mended")
  file(READ "${source}" text)

  zg_stb_mend(text "${source}"
    "static void stbi__grow_buffer_unsafe(stbi__jpeg *j)\n{\n   do {"
    "static void stbi__grow_buffer_unsafe(stbi__jpeg *j)\n{\n   if (j->code_bits < 0) j->code_bits = 0;\n   do {")
  zg_stb_mend(text "${source}"
    "static int stbi__getn(stbi__context *s, stbi_uc *buffer, int n)\n{\n   if (s->io.read) {"
    "static int stbi__getn(stbi__context *s, stbi_uc *buffer, int n)\n{\n   if (n == 0) return 1;\n   if (s->io.read) {")

  # Written only when it changes, so a configure does not rebuild what includes it.
  set(written "")
  if(EXISTS "${dir}/stb_image.h")
    file(READ "${dir}/stb_image.h" written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE "${dir}/stb_image.h" "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()
