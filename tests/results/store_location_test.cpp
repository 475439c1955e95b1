#include "results/store_location.h"

#include <gtest/gtest.h>

#include "results/figure_limits.h"
#include "results/file_facts.h"
#include "results/printable_text.h"
#include "results/record_codec.h"

#include <QCryptographicHash>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/sim_world.h"

namespace vexa::results {
namespace {

TEST(StoreLocation, ServerAddressesAreReadAsLibpqDocumentsThem) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* text;
    bool ok;
    const char* user = "";
    const char* host = "";
    const char* port = "";
    const char* database = "";
    Params parameters = {};
  } cases[] = {
      {"postgresql://bench@lab:5433/results", true, "bench", "lab", "5433", "results"},
      {"postgres://bench@127.0.0.1/results", true, "bench", "127.0.0.1", "", "results"},
      {"postgresql://bench@%2Ftmp%2Fpg:6000/r", true, "bench", "/tmp/pg", "6000", "r"},
      // No user: libpq's default (the login name); no name: the user's database.
      {"postgresql://lab/results", true, "", "lab", "", "results"},
      {"postgresql://bench@lab", true, "bench", "lab", "", ""},
      {"postgresql:///results?host=/var/run/postgresql", true, "", "/var/run/postgresql", "",
       "results"},
      {"postgresql://[::1]:5433/r", true, "", "::1", "5433", "r"},
      {"postgresql://a:5433,b/r", true, "", "a,b", "5433,", "r"},
      {"postgresql://bench@lab/r?sslmode=require&application_name=bench%202", true, "bench", "lab",
       "", "r", Params{{"application_name", "bench 2"}, {"sslmode", "require"}}},
      {"postgresql://bench:secret@lab/results", false},  // no passwords on a command line
      {"postgresql://lab/r?password=secret", false},
      {"postgresql://bench@lab:99999/results", false},
      {"postgresql://bench@lab:54x/results", false},
      {"postgresql://lab/r?nosuchkey=1", false},
      {"postgresql://lab/r?options=-c%20a%3D1%3Bb", false},  // a ';' the driver would split
      {"mysql://bench@lab/results", false},
  };
  for (const auto& c : cases) {
    StoreLocation l;
    std::string error;
    EXPECT_EQ(ParseStoreLocation(c.text, l, error), c.ok) << c.text << ": " << error;
    if (!c.ok) {
      EXPECT_NE(error, "") << c.text;
      continue;
    }
    EXPECT_EQ(l.engine, Engine::Postgres);
    EXPECT_EQ(l.user, c.user) << c.text;
    EXPECT_EQ(l.host, c.host) << c.text;
    EXPECT_EQ(l.port, c.port) << c.text;
    EXPECT_EQ(l.database, c.database) << c.text;
    Params sorted = l.parameters;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.parameters) << c.text;
    // What is shown reads back as the same server.
    StoreLocation again;
    ASSERT_TRUE(ParseStoreLocation(l.text(), again, error)) << l.text() << ": " << error;
    EXPECT_EQ(again.host, l.host) << l.text();
    EXPECT_EQ(again.user, l.user) << l.text();
    EXPECT_EQ(again.database, l.database) << l.text();
    std::sort(again.parameters.begin(), again.parameters.end());
    EXPECT_EQ(again.parameters, sorted) << l.text();
  }
  StoreLocation file;
  std::string error;
  for (const char* path : {"/data/lab.db", "postgres.db"}) {
    ASSERT_TRUE(ParseStoreLocation(path, file, error)) << path;
    EXPECT_EQ(file.engine, Engine::Sqlite);
    EXPECT_EQ(file.path, path);
  }
}

TEST(StoredText, UnitNamesRefuseControlCharactersAndListingsEscapeThem) {
  const struct {
    std::string stored;
    bool nameOk;
    std::string printed;
  } cases[] = {
      {"LOT7-014", true, "LOT7-014"},
      {"Kreisel \xc3\xa4 5", true, "Kreisel \xc3\xa4 5"},  // letters beyond ASCII stay
      {"FAKE\nFAKEUNIT\t27150", false, "FAKE\\nFAKEUNIT\\t27150"},
      {"A\rB", false, "A\\rB"},
      {"\x1b[31mred", false, "\\x1B[31mred"},
      {"del\x7f", false, "del\\x7F"},
      {"c1\xc2\x9b"
       "2J",
       false, "c1\\u009B2J"},
      {"back\\slash", true, "back\\\\slash"},  // so "\\n" cannot pose as an escape
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CheckUnitName(c.stored, error), c.nameOk) << c.printed;
    EXPECT_EQ(error.empty(), c.nameOk) << c.printed;
    EXPECT_EQ(PrintableText(c.stored), c.printed);
  }
}

TEST(FileFacts, AFileIsFoundChangedOrGoneAgainstWhatWasRecorded) {
  vexa::testing::SimWorld world;
  const std::string path = world.folder() + "/RUN_1.csv";
  const std::string content = "header\r\n1,2\r\n";
  std::ofstream(path, std::ios::binary) << content;
  const RunFile recorded = MeasureFile(path);
  EXPECT_EQ(recorded.bytes, static_cast<int64_t>(content.size()));
  EXPECT_EQ(recorded.sha256,
            QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
                .toHex()
                .toStdString());
  const struct {
    const char* what;
    std::function<void()> change;
    FileState state;
  } cases[] = {
      {"as written", [] {}, FileState::Unchanged},
      {"one byte other, same size",
       [&] { std::ofstream(path, std::ios::binary) << "header\r\n1,3\r\n"; }, FileState::Changed},
      {"a line added", [&] { std::ofstream(path, std::ios::app) << "3,4\r\n"; },
       FileState::Changed},
      {"removed", [&] { std::filesystem::remove(path); }, FileState::Gone},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_EQ(CheckFile(recorded), c.state) << c.what;
    EXPECT_EQ(FileStateText(recorded, c.state).empty(), c.state == FileState::Unchanged) << c.what;
  }
  RunFile older = recorded;  // recorded before checksums were kept
  older.sha256.clear();
  std::ofstream(path) << "anything";
  EXPECT_EQ(CheckFile(older), FileState::Unknown);
  // A relative path is kept as the absolute one it meant.
  const RunFile relative = MeasureFile("./no-such-folder/../RUN_9.csv");
  EXPECT_EQ(relative.path, std::filesystem::current_path().string() + "/RUN_9.csv");
  EXPECT_EQ(relative.bytes, -1);
}

TEST(FigureLimitsFile, ReadsNameEqualsNumberAndRefusesTheWholeFileOnABadLine) {
  FigureLimits limits;
  std::string error;
  ASSERT_TRUE(ParseFigureLimits("# datasheet\nX Gyro/B = 12\n\n  Z Accl/N=0.2  \n", limits, error))
      << error;
  EXPECT_EQ(limits, (FigureLimits{{"X Gyro/B", 12}, {"Z Accl/N", 0.2}}));
  for (const char* bad :
       {"X Gyro/B = twelve", "X Gyro = 12", "X Gyro/B 12", "X Gyro/B = inf", "X Gyro/B = 1,5"}) {
    FigureLimits kept = limits;
    EXPECT_FALSE(ParseFigureLimits(std::string("Y Gyro/B = 3\n") + bad, kept, error)) << bad;
    EXPECT_EQ(error.substr(0, 2), "2:") << error;
    EXPECT_EQ(kept, limits) << "nothing of a bad file is taken";
  }
}

TEST(RecordQueue, EachKindOfRecordComesBackFromItsQueuedText) {
  NoiseRecord noise;
  noise.id = "n1";
  noise.unit = {"U", "16488"};
  noise.channels = {{"X Gryo", "gyro", {{"B", {4.5, 0.4, "deg/h", true}}}, "X Gyro"}};
  CalibrationRecord cal{
      "c1", {"U", ""}, "b", "t", CalibrationKind::FactoryRestore, {{"XGYRO_OFF", -3, 0}}};
  LogRunRecord run;
  run.id = "r1";
  run.filesWritten = {{"/d/A_1.csv", 123456789012, "ab12"}};
  run.host = "bench-7";
  noise.host = "bench-8";
  noise.files = {{"/d/B_1.csv", 12, "cd34"}};
  run.samplesTaken = 7;
  for (const AnyRecord& record : {AnyRecord(noise), AnyRecord(cal), AnyRecord(run)}) {
    AnyRecord back;
    ASSERT_TRUE(DecodeRecord(EncodeRecord(record), back));
    EXPECT_EQ(EncodeRecord(back), EncodeRecord(record));
    EXPECT_EQ(back.index(), record.index());
  }
  AnyRecord back;
  EXPECT_FALSE(DecodeRecord("{\"kind\":\"run\"}", back)) << "a record without its id";
  EXPECT_FALSE(DecodeRecord("not json", back));
}

}  // namespace
}  // namespace vexa::results
