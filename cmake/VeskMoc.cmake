# moc follows every #include of the header it reads, through every include
# folder the target has, the compiler's own among them. For a header that
# includes <QWidget> that meant reading a large part of Qt and of the
# standard library again for each of the 300 headers and sources it handles:
# about half a second of processor time each, seven minutes in a fresh
# build, while ninja counted each target's moc step (eight moc processes at
# once) as one job.
#
# What moc writes depends on our headers and Qt's (Qt's declare which types
# are registered metatypes, which changes the code moc writes for a D-Bus
# adaptor's signals, for one), not on the standard library's or the other
# packages': moc recognises its own macros, and the compiler's predefined
# macros come in through the file CMake passes with --include. So moc is
# given only the include folders of this project (source and build trees)
# and Qt's; an #include it cannot find it skips. Every file moc wrote for
# this tree was compared byte for byte with and without the filter: the
# same, for about 60% of the processor time.
#
# Called once, at the end of the top-level CMakeLists.txt: every target with
# AUTOMOC in any folder gets the filtering moc.
function(vesk_narrow_moc_includes)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(VESK_MOC Qt6::moc IMPORTED_LOCATION)
  set(VESK_QT_HEADERS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS})
  if(NOT IS_DIRECTORY ${VESK_QT_HEADERS}/QtCore)
    return()
  endif()
  set(wrapper ${PROJECT_BINARY_DIR}/moc-narrow-includes)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moc-narrow-includes.sh.in ${wrapper} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
  endwhile()
endfunction()
