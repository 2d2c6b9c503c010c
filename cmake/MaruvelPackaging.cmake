# The Windows packages, made by cpack from the install tree: an NSIS
# installer and a zip of maruvel.exe, the engine libmorvex.dll beside it,
# LICENSE.txt and THIRD_PARTY_NOTICES.txt. MARUVEL_PACKAGE is their path
# without .exe or .zip.

# The packages' files are staged while building: the program and the engine
# stripped, the texts with Windows line ends (package_texts.cmake). Each cpack
# generator installs them on its own, so that stripping there would give the
# installer and the zip binaries with different time stamps.
set(stage ${CMAKE_BINARY_DIR}/package-files)
set(binaries ${stage}/maruvel.exe ${stage}/libmorvex.dll)
set(texts ${stage}/LICENSE.txt ${stage}/THIRD_PARTY_NOTICES.txt)
add_custom_command(OUTPUT ${binaries} ${texts}
  COMMAND ${CMAKE_COMMAND} -DDEPS=${MARUVEL_WIN_DEPS} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DOUTPUT_DIR=${stage} -P ${CMAKE_CURRENT_LIST_DIR}/package_texts.cmake
  COMMAND ${CMAKE_STRIP} -o ${stage}/maruvel.exe $<TARGET_FILE:maruvel>
  COMMAND ${CMAKE_STRIP} -o ${stage}/libmorvex.dll $<TARGET_FILE:morvex>
  DEPENDS maruvel morvex ${CMAKE_CURRENT_LIST_DIR}/package_texts.cmake ${PROJECT_SOURCE_DIR}/LICENSE
          ${MARUVEL_WIN_DEPS}/VERSIONS
  COMMENT "Staging the packages' files"
  VERBATIM)
add_custom_target(package_files ALL DEPENDS ${binaries} ${texts})
install(PROGRAMS ${binaries} DESTINATION .)
install(FILES ${texts} DESTINATION .)

set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_VENDOR Maruvel)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
set(MARUVEL_PACKAGE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME})
# The zip holds the files themselves, to unpack anywhere.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The installer, from CMake's own template. A 64-bit one, so that its
# registry entries land in the 64-bit view where Windows lists programs; the
# template has no setting for that, but puts CPACK_NSIS_DEFINES before any
# file it packs, where makensis still takes the target.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Maruvel)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Maruvel)
set(CPACK_NSIS_DISPLAY_NAME Maruvel)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/resources/maruvel.ico)
set(CPACK_NSIS_MUI_UNIICON ${CPACK_NSIS_MUI_ICON})
set(CPACK_NSIS_INSTALLED_ICON_NAME maruvel.exe)
set(CPACK_NSIS_UNINSTALL_NAME uninstall)
# The program's Start-menu entry, with the program's own icon (the template's
# CPACK_PACKAGE_EXECUTABLES entries would look in bin\ and carry no icon).
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  [[CreateShortCut "$SMPROGRAMS\$STARTMENU_FOLDER\Maruvel.lnk" "$INSTDIR\maruvel.exe" "" "$INSTDIR\maruvel.exe" 0]])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [[Delete "$SMPROGRAMS\$MUI_TEMP\Maruvel.lnk"]])
# Beside the template's entries: where it is and how to remove it unattended.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS [[
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\Maruvel" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\Maruvel" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
]])
include(CPack)
