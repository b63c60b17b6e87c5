// The precompiled header of the test executables: the project's one, plus what nearly every test
// includes and would otherwise parse on its own (Qt Test with its GUI helpers was a third of a
// test's compile time; half the tests load QML into a Qt Quick window).
#pragma once

#include "KestroPch.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
