# Precompiled headers. Most of a source file's compile time goes to parsing
# the same outside headers (the standard library, Qt, GoogleTest) again and
# again, so they are parsed once for all the sources of the libraries, or
# test programs, that see the same of them. They hold outside headers only:
# those change with the packages alone, so an edit to one of our own headers
# never rebuilds them.
#
# The precompiled header is an optimisation, not a substitute: every source
# keeps its own #include lines. A GCC build has none (see below), and
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them off in a clang build, so
# a missing include shows in either.
#
# Clang only. Clang reads a precompiled header lazily, a declaration when it
# is needed, and a source file that includes a few of its headers pays a
# fraction of a second for it. GCC instead maps the whole memory image of the
# header (100 to 200 MB for Qt and GoogleTest) into every compile; on the
# machines measured that cost as much as parsing the headers did, or more.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(vesk_pch_default ON)
else()
  set(vesk_pch_default OFF)
endif()
option(VESK_PRECOMPILE_HEADERS "Precompile the outside headers of each library and test program" ${vesk_pch_default})

if(VESK_PRECOMPILE_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # CMake hands clang the header's absolute path behind -Xclang, where ccache
  # cannot make it relative, so a clone in another folder would miss the
  # cache on every source of the target. Given as plain driver options, the
  # paths are rewritten like any other. The file gets an extension of its own
  # because the driver picks up <header>.pch by itself for -include <header>,
  # even while that file is being rebuilt.
  set(CMAKE_PCH_EXTENSION .pchx)
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include-pch <PCH_FILE> -include <PCH_HEADER>)
  # For ccache: built without a timestamp and with the headers' text inside,
  # a precompiled header taken from the cache by a build in another folder
  # is used there as it is, even once the folder it came from is gone; so is
  # every object compiled with it in that folder. An object compiled with a
  # header taken from the cache is not found again by a third folder: the
  # header names its files by their paths where it was built, and ccache,
  # not finding them, cannot look the object up by its files. These options
  # are the header's own compile's alone, as the sources that use it need
  # neither; changing them builds every header, and every object with it,
  # once where the files are.
  set(CMAKE_CXX_COMPILE_OPTIONS_CREATE_PCH -Xclang -emit-pch -Xclang -fno-pch-timestamp
    -Xclang -fmodules-embed-all-files -include <PCH_HEADER> -x c++-header)
endif()

set(VESK_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <limits>
  <map> <memory> <mutex> <optional> <span> <stop_token> <string> <string_view> <thread>
  <unordered_map> <utility> <variant> <vector>)
set(VESK_PCH_QT_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QEvent> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLocale> <QMap> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QString> <QStringList> <QStringView> <QThreadPool> <QTimer>
  <QUrl> <QUuid> <QVariant>)
set(VESK_PCH_QT_GUI
  <QColor> <QFont> <QFontMetrics> <QGuiApplication> <QImage> <QKeyEvent> <QMouseEvent>
  <QPainter> <QPainterPath> <QPalette> <QPixmap>)
set(VESK_PCH_QT_WIDGETS
  <QAbstractTableModel> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFrame>
  <QGroupBox> <QHBoxLayout> <QHeaderView> <QLabel> <QLineEdit> <QListView> <QMenu>
  <QMessageBox> <QProgressBar> <QPushButton> <QScrollArea> <QScrollBar> <QSplitter>
  <QStackedWidget> <QStyle> <QStyledItemDelegate> <QTableView> <QToolButton>
  <QVBoxLayout> <QWidget>)
set(VESK_PCH_QT_TEST <QSignalSpy> <QTest>)
set(VESK_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# `out`: the targets whose headers `target` sees: its own link libraries and,
# from there, the libraries each of them passes on to its users.
function(vesk_visible_link_targets out target)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(seen)
  while(todo)
    list(POP_FRONT todo item)
    # Private dependencies of a static library come through as $<LINK_ONLY:...>;
    # their headers are not passed on.
    if(item MATCHES "^\\$<" OR NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND seen ${aliased})
      set(item ${aliased})
    endif()
    get_target_property(passed ${item} INTERFACE_LINK_LIBRARIES)
    if(passed)
      list(APPEND todo ${passed})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Precompiles for `target` the outside headers of what it links: the standard
# library and Qt Core always; Qt Gui, Widgets and Test and GoogleTest where the
# target sees them. Call after its target_link_libraries.
function(vesk_precompile_headers target)
  if(NOT VESK_PRECOMPILE_HEADERS)
    return()
  endif()
  vesk_visible_link_targets(linked ${target})
  set(headers ${VESK_PCH_STD} ${VESK_PCH_QT_CORE})
  foreach(pair "Qt6::Gui;GUI" "Qt6::Widgets;WIDGETS" "Qt6::Test;TEST")
    list(GET pair 0 module)
    list(GET pair 1 list)
    if(module IN_LIST linked)
      list(APPEND headers ${VESK_PCH_QT_${list}})
    endif()
  endforeach()
  if(GTest::gtest IN_LIST linked)
    list(APPEND headers ${VESK_PCH_GTEST})
  endif()
  # Targets that would build the same precompiled header share one: the first
  # builds it, the others take it (22 test programs and 21 libraries need
  # only a handful between them). The same means the same headers and the
  # same compile options and definitions of the target itself, as far as
  # they are set when this runs; clang refuses a header whose macros differ
  # in value from the source's (a macro only one of them defines is fine),
  # so a difference it would refuse shows in the build at once.
  get_target_property(options ${target} COMPILE_OPTIONS)
  get_target_property(definitions ${target} COMPILE_DEFINITIONS)
  get_target_property(type ${target} TYPE)
  string(MD5 key "${type}|${headers}|${options}|${definitions}")
  get_property(donor GLOBAL PROPERTY vesk_pch_${key})
  if(donor)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  else()
    set_property(GLOBAL PROPERTY vesk_pch_${key} ${target})
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
endfunction()
