#include "results/store_location.h"

#include <gtest/gtest.h>

#include "results/figure_limits.h"
#include "results/record_codec.h"

namespace vexa::results {
namespace {

TEST(StoreLocation, ServerAddressesAreReadAndMalformedOnesRefused) {
  const struct {
    const char* text;
    bool ok;
    const char* user = "";
    const char* host = "";
    int port = 0;
    const char* database = "";
  } cases[] = {
      {"postgresql://bench@lab:5433/results", true, "bench", "lab", 5433, "results"},
      {"postgres://bench@127.0.0.1/results", true, "bench", "127.0.0.1", 5432, "results"},
      {"postgresql://bench@%2Ftmp%2Fpg:6000/r", true, "bench", "/tmp/pg", 6000, "r"},
      {"postgresql://bench:secret@lab/results", false},  // no passwords on a command line
      {"postgresql://lab:5432/results", false},
      {"postgresql://bench@lab:5432/", false},
      {"postgresql://bench@lab:99999/results", false},
      {"postgresql://bench@lab:54x/results", false},
      {"postgresql://bench@lab/a/b", false},
      {"postgresql://bench@:5432/results", false},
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
    EXPECT_EQ(l.user, c.user);
    EXPECT_EQ(l.host, c.host);
    EXPECT_EQ(l.port, c.port);
    EXPECT_EQ(l.database, c.database);
    // What is shown reads back as the same address.
    StoreLocation again;
    ASSERT_TRUE(ParseStoreLocation(l.text(), again, error)) << l.text();
    EXPECT_EQ(again.host, l.host);
  }
  StoreLocation file;
  std::string error;
  for (const char* path : {"/data/lab.db", "postgres.db"}) {
    ASSERT_TRUE(ParseStoreLocation(path, file, error)) << path;
    EXPECT_EQ(file.engine, Engine::Sqlite);
    EXPECT_EQ(file.path, path);
  }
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
  NoiseRecord noise{"n1", {"U", "16488"}, "b",
                    "t",  "run 3",        {{"X Gyro", "gyro", {{"B", {4.5, 0.4, "deg/h", true}}}}}};
  CalibrationRecord cal{
      "c1", {"U", ""}, "b", "t", CalibrationKind::FactoryRestore, {{"XGYRO_OFF", -3, 0}}};
  LogRunRecord run;
  run.id = "r1";
  run.filesWritten = {{"/d/A_1.csv", 123456789012}};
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
