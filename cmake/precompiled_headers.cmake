# Precompiled third-party headers: Qt, QCoro, Boost.JSON and the standard library parse for about
# as long as a source file's own code. One header is built for the libraries and one for the
# programs (g++ refuses a -fPIC header in a -fPIE compile), and every target reuses one of them.
# Each file still includes what it uses.
# clang's driver picks up <header>.pch beside an -include'd header by itself. CMake's own form passes
# both paths through -Xclang, where ccache leaves them absolute: no other folder would hit.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER>)
endif()
set(TAVRINO_PCH_HEADERS
  <algorithm> <chrono> <cmath> <functional> <memory> <optional> <string> <variant> <vector>
  <boost/json.hpp>
  <QByteArray> <QColor> <QDateTime> <QHash> <QList> <QMap> <QObject> <QPointer>
  <QRegularExpression> <QString> <QStringList> <QTimer> <QUrl> <QVariant>
  <QNetworkAccessManager> <QNetworkReply>
  <QCoroTask>
  <QApplication> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter> <QPainterPath> <QPushButton>
  <QScrollArea> <QScrollBar> <QStackedWidget> <QToolButton> <QVBoxLayout> <QVariantAnimation>
  <QWidget>)
# ccache keys a compile that uses the header on a checksum file beside it instead of on its bytes:
# g++ never writes the same header twice, so keyed on its bytes no other folder could reuse a
# single object. The checksum names what the header holds: its list and the versions of the
# compiler and the libraries it comes from (the flags are in every compile's own key).
function(tavrino_pch_checksum target)
  string(SHA256 sum "${TAVRINO_PCH_HEADERS};${ARGN};${CMAKE_CXX_COMPILER_ID};${CMAKE_CXX_COMPILER_VERSION};Qt ${Qt6_VERSION};QCoro ${QCoro6_VERSION};Boost ${Boost_VERSION}")
  get_target_property(dir ${target} BINARY_DIR)
  foreach(ending gch pch)
    file(CONFIGURE OUTPUT ${dir}/CMakeFiles/${target}.dir/cmake_pch.hxx.${ending}.sum
      CONTENT "${sum}\n")
  endforeach()
endfunction()

# tavrino_use_pch(<target> LIBRARY|PROGRAM). The libraries' header is built by the platform layer;
# the programs' by a stub program of its own, since a test's own definitions (a harness path)
# would make the header unusable for the others.
function(tavrino_use_pch target kind)
  if(NOT TAVRINO_PCH)
    return()
  endif()
  if(kind STREQUAL "LIBRARY")
    if(target STREQUAL "tavrino_platform")
      target_precompile_headers(${target} PRIVATE ${TAVRINO_PCH_HEADERS})
      tavrino_pch_checksum(${target})
    else()
      target_precompile_headers(${target} REUSE_FROM tavrino_platform)
    endif()
    return()
  endif()
  if(NOT TARGET tavrino_pch_program)
    set(stub ${PROJECT_BINARY_DIR}/generated/pch_program.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "int main() { return 0; }\n")
    add_executable(tavrino_pch_program ${stub})
    set(headers ${TAVRINO_PCH_HEADERS})
    target_link_libraries(tavrino_pch_program PRIVATE tavrino_platform)
    if(TAVRINO_BUILD_TESTS)
      target_link_libraries(tavrino_pch_program PRIVATE Qt6::Test)
      list(APPEND headers <QSignalSpy> <QTest>)
    endif()
    target_precompile_headers(tavrino_pch_program PRIVATE ${headers})
    tavrino_pch_checksum(tavrino_pch_program ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM tavrino_pch_program)
  # A program includes its own moc output, so its moc compilation unit is empty: loading the
  # header would cost more than the unit.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
