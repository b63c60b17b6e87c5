#pragma once

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// The main() of a test that runs the application (or its composition root): a GUI application
// under the app's organisation and name, whose user defaults live in a directory of this run only.
#define KESTRO_APP_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QTemporaryDir configHome;                                                                  \
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());                                    \
        QGuiApplication app(argc, argv);                                                           \
        QGuiApplication::setOrganizationName(QStringLiteral("orbem"));                             \
        QGuiApplication::setApplicationName(QStringLiteral("kestro.mac"));                         \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
