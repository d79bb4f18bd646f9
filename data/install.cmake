# Desktop integration: the menu entry with its icon, the file types (shared-mime-info) and the
# thumbnailer that lets file managers show pictures of model files through ztpconv.
set(ZT_DATA ${PROJECT_SOURCE_DIR}/data)
install(FILES ${ZT_DATA}/ztpconverter.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZT_DATA}/icons/ztpconverter.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${ZT_DATA}/icons/${size}x${size}/ztpconverter.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ZT_DATA}/ztpconverter-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ztpconverter.xml)
install(FILES ${ZT_DATA}/ztpconverter.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
# The desktop's caches, when its tools are there and the files go to the live system (a
# DESTDIR staging install leaves them to the package's own triggers).
install(CODE "set(ZT_DATADIR_REL \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  if(NOT DEFINED ENV{DESTDIR} OR "$ENV{DESTDIR}" STREQUAL "")
    set(share "${CMAKE_INSTALL_PREFIX}/${ZT_DATADIR_REL}")
    find_program(ZT_UPDATE_MIME update-mime-database)
    if(ZT_UPDATE_MIME)
      execute_process(COMMAND ${ZT_UPDATE_MIME} "${share}/mime" RESULT_VARIABLE rc)
    endif()
    find_program(ZT_UPDATE_DESKTOP update-desktop-database)
    if(ZT_UPDATE_DESKTOP)
      execute_process(COMMAND ${ZT_UPDATE_DESKTOP} -q "${share}/applications" RESULT_VARIABLE rc)
    endif()
  endif()
]])
