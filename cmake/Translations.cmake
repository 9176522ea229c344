# The program's own messages in other languages: po/LANG.po compiled with
# msgfmt into share/locale/LANG/LC_MESSAGES/vipimport.mo, in the build tree
# (where the programs built there find it beside them) and when installed.
# scripts/update-po gathers the texts anew into po/vipimport.pot and merges
# them into each po/LANG.po.
find_program(MSGFMT msgfmt REQUIRED)
set(vip_languages zh_CN)
set(vip_catalogues)
foreach(language IN LISTS vip_languages)
  set(po ${PROJECT_SOURCE_DIR}/po/${language}.po)
  set(mo ${CMAKE_BINARY_DIR}/share/locale/${language}/LC_MESSAGES/vipimport.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/locale/${language}/LC_MESSAGES
    COMMAND ${MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${language} messages")
  install(FILES ${mo} DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
  list(APPEND vip_catalogues ${mo})
endforeach()
add_custom_target(translations ALL DEPENDS ${vip_catalogues})
