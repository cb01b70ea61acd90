/*
 * Loads drand beacons kept in the source tree, so tests need not fetch them. TestBeacons parses
 * the file, parts each network name from the published fields, and keeps those as text and as an
 * object. Published turns the object into the program's own record.
 */
#pragma once

#include "extraction/draw_record.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <vector>

// The real drand beacons of tests/tools/drand-beacons.json (SORTIVO_SOURCE_DIR
// must name the source tree): each as drand publishes it, and its network.
struct TestBeacon {
    QString network;
    QByteArray json; // {"round", "randomness", "signature"[, "previous_signature"]}
    QJsonObject object;
    QString randomness;

    // Its values, each missing when it is not there or not of its type.
    sortivo::PublishedDrandBeacon Published() const {
        sortivo::PublishedDrandBeacon published;
        if (object.value("round").isDouble())
            published.round = static_cast<uint64_t>(object.value("round").toInteger());
        // The type is asked first because toString gives an empty string for a missing key or a
        // number, just as for a text that is empty.
        const auto text = [this](const char* key) -> std::optional<std::string> {
            if (!object.value(key).isString())
                return std::nullopt;
            return object.value(key).toString().toStdString();
        };
        published.randomness = text("randomness");
        published.signature = text("signature");
        published.previousSignature = text("previous_signature");
        return published;
    }
};

Q_DECLARE_METATYPE(TestBeacon)

inline std::vector<TestBeacon> TestBeacons() {
    QFile file(QStringLiteral(SORTIVO_SOURCE_DIR "/tests/tools/drand-beacons.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read tests/tools/drand-beacons.json");
    std::vector<TestBeacon> beacons;
    for (const QJsonValue entry :
         QJsonDocument::fromJson(file.readAll()).object().value("beacons").toArray()) {
        QJsonObject object = entry.toObject();
        TestBeacon beacon;
        // take reads the network and removes it at once, so the json made below holds neither it
        // nor the source.
        beacon.network = object.take("network").toString();
        object.remove("source");
        beacon.object = object;
        beacon.json = QJsonDocument(object).toJson();
        beacon.randomness = object.value("randomness").toString();
        beacons.push_back(beacon);
    }
    // A file that does not parse gives an empty array above, not an error, and is stopped here.
    if (beacons.size() < 6)
        qFatal("tests/tools/drand-beacons.json holds too few beacons");
    return beacons;
}
