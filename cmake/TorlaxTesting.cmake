# torlax_test(NAME <name> SOURCES ... [LIBS ...] [LABELS ...] [DB] [GUI]
#             [TIMEOUT s] [ENV VAR=value ...])
#
# One executable per test subject, one CTest entry each. DB tests run against
# the private MariaDB of the "mariadb" fixture and get MYSQL_UNIX_PORT pointing
# at its socket. GUI tests run on the offscreen platform. Every test gets a
# private TORLAX_HOME and TORLAX_PORT_DIR below the build tree. DB tests link
# the tests' support library (tests/support), GUI tests its widget part;
# other tests that use it name it in LIBS.
set(TORLAX_DB_DIR ${CMAKE_BINARY_DIR}/mariadb)
set(TORLAX_DB_SOCKET ${TORLAX_DB_DIR}/mysqld.sock)
set(TORLAX_TEST_DB_USER torlax_test)
set(TORLAX_TEST_DB_PASSWORD "Tl-test-7f3a")

add_test(NAME mariadb.start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/fixtures/mariadb.sh start ${TORLAX_DB_DIR}
          ${TORLAX_TEST_DB_USER} ${TORLAX_TEST_DB_PASSWORD})
add_test(NAME mariadb.stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/fixtures/mariadb.sh stop ${TORLAX_DB_DIR})
set_tests_properties(mariadb.start PROPERTIES FIXTURES_SETUP mariadb LABELS "fixture" TIMEOUT 120)
set_tests_properties(mariadb.stop PROPERTIES FIXTURES_CLEANUP mariadb LABELS "fixture" TIMEOUT 60)

function(torlax_test)
  cmake_parse_arguments(T "DB;GUI;QTEST" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QTEST)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  endif()
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools)
  set(work ${CMAKE_BINARY_DIR}/testwork/${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env
    "TORLAX_TEST_WORK=${work}"
    "TORLAX_HOME=${work}/home"
    "TORLAX_PORT_DIR=${work}/ports"
    "TORLAX_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
    "TORLAX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    # Leaks inside Qt's and fontconfig's own caches are theirs, not ours.
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    ${T_ENV})
  if(TORLAX_SANITIZE STREQUAL "thread")
    # With TZ unset glibc frees and copies its zone name on every mktime
    # under a lock of its own that ThreadSanitizer cannot see; the same
    # zone named explicitly is read once.
    list(APPEND env "TZ=:/etc/localtime")
  endif()
  set(labels ${T_LABELS})
  if(T_DB)
    list(APPEND env
      "MYSQL_UNIX_PORT=${TORLAX_DB_SOCKET}"
      "TORLAX_TEST_DB_USER=${TORLAX_TEST_DB_USER}"
      "TORLAX_TEST_DB_PASSWORD=${TORLAX_TEST_DB_PASSWORD}")
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED mariadb)
    target_link_libraries(${T_NAME} PRIVATE torlax_test_support)
    list(APPEND labels db)
  endif()
  if(T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
    target_link_libraries(${T_NAME} PRIVATE torlax_test_support_widgets)
    list(APPEND labels gui)
  endif()
  if(NOT labels)
    set(labels unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "${env}" LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
  file(MAKE_DIRECTORY ${work}/home ${work}/ports)
endfunction()
