# Windows only: the icon and version information each program carries (a
# resource script per program, from packaging/windows/program.rc.in). The
# icon is made from the panel's images by the same script as the Linux menu
# icons, its sizes put together in one .ico by ImageMagick.
enable_language(RC)

find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
set(VMUX_WINDOWS_ICON "${PROJECT_BINARY_DIR}/generated/vellumar-panel.ico")
set(VMUX_ICON_SIZES 16 24 32 48 64)
set(icon_pngs)
foreach(size ${VMUX_ICON_SIZES})
  list(APPEND icon_pngs "${PROJECT_BINARY_DIR}/generated/icons/${size}x${size}/apps/vellumar-panel.png")
endforeach()
set(images "${PROJECT_SOURCE_DIR}/panel/images")
add_custom_command(OUTPUT "${VMUX_WINDOWS_ICON}"
  COMMAND sh "${PROJECT_SOURCE_DIR}/packaging/make-icons.sh" "${PROJECT_BINARY_DIR}/generated/icons"
          "${images}/logo.jpg" "${images}/icon32.png"
  COMMAND "${IMAGEMAGICK_CONVERT}" ${icon_pngs} "${VMUX_WINDOWS_ICON}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/make-icons.sh" "${images}/logo.jpg" "${images}/icon32.png"
  VERBATIM)
add_custom_target(vmux_windows_icon DEPENDS "${VMUX_WINDOWS_ICON}")

# vmux_windows_resources(target "description"): the icon and the version
# information in the target's .exe.
function(vmux_windows_resources target description)
  set(VMUX_RC_NAME "${target}")
  set(VMUX_RC_FILE "${target}.exe")
  set(VMUX_RC_DESCRIPTION "${description}")
  set(VMUX_RC_ICON "${VMUX_WINDOWS_ICON}")
  set(VMUX_RC_VERSION "${PROJECT_VERSION}")
  # FILEVERSION takes four numbers: 0.1 is 0,1,0,0.
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
  list(TRANSFORM parts REPLACE "^$" "0")
  list(JOIN parts "," VMUX_RC_VERSION_COMMAS)
  set(rc "${PROJECT_BINARY_DIR}/generated/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${VMUX_WINDOWS_ICON}")
  add_dependencies(${target} vmux_windows_icon)
endfunction()
