// The precompiled header of the test executables: the project's one, plus what nearly every test
// includes and would otherwise parse on its own (Qt Test with its GUI helpers was a third of a
// test's compile time, the network classes of the wire tests most of the rest).
#pragma once

#include "KestroPch.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
