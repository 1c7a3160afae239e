# cmake --install: programs and plug-ins into the private program folder, the user's
# commands linked into bin/, data, help, icon and desktop entries into their freedesktop
# places under share/.
install(TARGETS folvane folvane-helper folvane-print folvane-convert folvane-pdftools Halvesk
  RUNTIME DESTINATION ${FOLVANE_INSTALL_PROGRAM_DIR})
install(TARGETS Molvira BrenvikOCRConsole folvane-pagedrawing
  LIBRARY DESTINATION ${FOLVANE_INSTALL_PROGRAM_DIR})
install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/RecData.bin DESTINATION ${FOLVANE_INSTALL_PROGRAM_DIR})

foreach(command folvane folvane-print folvane-convert folvane-pdftools)
  file(RELATIVE_PATH target /${CMAKE_INSTALL_BINDIR} /${FOLVANE_INSTALL_PROGRAM_DIR}/${command})
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${command}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(REMOVE \"\${link}\")
    file(CREATE_LINK \"${target}\" \"\${link}\" SYMBOLIC)
    message(STATUS \"Linking: \${link} -> ${target}\")")
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help DESTINATION ${FOLVANE_INSTALL_DATA_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/Default.pdf DESTINATION ${FOLVANE_INSTALL_DATA_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/folvane.desktop
              ${PROJECT_SOURCE_DIR}/resources/desktop/folvane-print.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/folvane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
