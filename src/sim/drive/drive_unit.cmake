# The drive unit (drive_unit.h) and everything it runs on: the command set and its table,
# the flash, the chip, the readers of its description. These build without the simulated
# PC (no scheduler, machine or window manager), so the ASPI test double of the Windows
# build (tools/wine-aspi) compiles them as they are; a file added here must stay so.
set(OSTREL_DRIVE_UNIT_SOURCES)
foreach(file
    drive/content_hash.cpp drive/drive_command_set.cpp drive/drive_command_table.cpp
    drive/drive_expectations.cpp drive/drive_flash.cpp drive/drive_flash_commands.cpp
    drive/drive_flash_config.cpp drive/drive_mmc_commands.cpp drive/drive_types.cpp
    drive/drive_unit.cpp drive/drive_unit_config.cpp drive/drive_vendor_commands.cpp
    drive/flash_chip.cpp drive/parallel_flash.cpp drive/spi_flash.cpp drive/spi_parts.cpp
    drive/parallel_parts.cpp core/json_text.cpp)
  list(APPEND OSTREL_DRIVE_UNIT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../${file})
endforeach()
