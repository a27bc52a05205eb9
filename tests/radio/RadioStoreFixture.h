#pragma once

// What the station-store tests share: a store over a scratch file with
// seeding already settled, and stations made from a name and an address.

#include <radio/InternetRadioStore.h>

#include <platform/VeskPreferences.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

inline InternetRadioStation station(const QString& name, const QString& url)
{
    return *InternetRadioStation::fromLiteral(name, url, {}, {}, {}, {}, {});
}

// A store over a fresh file with seeding already settled, so tests start
// from the list they write.
class RadioStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::makeScratchFolder();
        m_preferences = std::make_unique<VeskPreferences>(m_folder + QStringLiteral("/preferences.json"));
        m_preferences->setInteger(InternetRadioStore::kSeedVersionKey, 2);
    }
    QString filePath() const { return m_folder + QStringLiteral("/InternetRadio.json"); }
    std::unique_ptr<InternetRadioStore> makeStore()
    {
        return std::make_unique<InternetRadioStore>(filePath(), *m_preferences);
    }
    QStringList names(const InternetRadioStore& store) const
    {
        QStringList result;
        for (const auto& s : store.stations())
            result << s.name;
        return result;
    }

    QString m_folder;
    std::unique_ptr<VeskPreferences> m_preferences;
};

} // namespace vesk::test
