# Readers of outside input: malformed input is refused with its status and
# changes nothing (the inputs their fuzz targets found are kept here too).
nal_test(nal_flash_parts_file_test SOURCES flash_parts_file_test.cpp LIBS nal)
