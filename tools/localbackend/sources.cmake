# The local backend's sources, listed once. Its library (CMakeLists.txt here) and the fuzz
# targets built from it (fuzz/CMakeLists.txt, with scripts/fuzz and as replay tests in every test
# build) both read these lists, so a file added, split or renamed here reaches all of them.
# Paths are relative to this folder, or to src/ for KESTRO_LOCALBACKEND_SRC_DEPS.

# The server: HTTP, REST tables and procedures, auth, storage and the store. It needs Qt Core,
# Network and Sql and the project files of KESTRO_LOCALBACKEND_SRC_DEPS, nothing else.
set(KESTRO_LOCALBACKEND_CORE
  LocalBackend.h LocalBackend.cpp
  HttpServer.h HttpServer.cpp
  LocalTablesData.h LocalTables.cpp
  RestSyntax.h RestSyntax.cpp
  RestFilter.h RestFilter.cpp
  RestOrder.h RestOrder.cpp
  RestSelect.cpp
  JsonWriter.h JsonWriter.cpp
  RestPaging.cpp
  RestQuery.h RestQuery.cpp
  RestEngine.h RestEngine.cpp
  SignedToken.h SignedToken.cpp
  LocalAuth.h LocalAuth.cpp
  LocalStorage.h LocalStorage.cpp
  LocalStore.h LocalStore.cpp)
set(KESTRO_LOCALBACKEND_SRC_DEPS)

# What the served app's backend adds: its schema and sample rows, procedures, derived values and
# the Apple Music stand-in (these also need Qt Gui and the WAV writer).
set(KESTRO_LOCALBACKEND_SAMPLE
  Procedures.h Procedures.cpp
  AppleMusicStandIn.h AppleMusicStandIn.cpp
  SampleData.h SampleData.cpp
  DerivedValues.h DerivedValues.cpp)
