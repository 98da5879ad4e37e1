#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "catalog/store/store.h"
#include "support/postgres_cluster.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// One server for every case; a fresh database for each.
class CatalogPostgres : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cluster_ = PostgresCluster::start(whyNot_).release(); }
  static void TearDownTestSuite() {
    delete cluster_;
    cluster_ = nullptr;
  }
  void SetUp() override {
    if (cluster_ == nullptr) GTEST_SKIP() << whyNot_;
  }
  // A new, empty database; its URI.
  std::string database() {
    std::string name = "t";  // appended, not concatenated: GCC 12 warns falsely (-Wrestrict) on the one-liner
    name.append(std::to_string(++databases_)).append("_").append(std::to_string(::getpid()));
    return cluster_->createDatabase(name);
  }
  static std::string nameOf(const std::string& uri) {
    const auto start = uri.find(":///") + 4;
    return uri.substr(start, uri.find('?') - start);
  }
  std::string query(const std::string& uri, const std::string& sql) { return cluster_->query(nameOf(uri), sql); }
  // Waits, as long as it takes, for a condition the server reports.
  void awaitServer(const std::string& uri, const std::string& sql) {
    for (int i = 0; i < 6000 && query(uri, sql) != "t"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(query(uri, sql), "t") << sql;
  }
  // Until the sessions of the command are gone (a killed client's backend ends on its own).
  void awaitNoScanner(const std::string& uri) {
    awaitServer(uri, "SELECT count(*) = 0 FROM pg_stat_activity WHERE application_name = 'corvane'");
  }

  static PostgresCluster* cluster_;
  static std::string whyNot_;
  static inline int databases_ = 0;
};

PostgresCluster* CatalogPostgres::cluster_ = nullptr;
std::string CatalogPostgres::whyNot_;

CommandOutput corvane(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"-q", "catalog"});
  return runCorvane(arguments);
}

// Every catalog's name replaced by one word, so that outputs of two catalogs compare.
std::string unnamed(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
  for (const auto& [name, word] : names) {
    for (const std::string& form : {"'" + name + "'", name}) {
      for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + word.size()))
        text.replace(at, form.size(), word);
    }
  }
  return text;
}

// A tree of `count` small files in folders of 50, distinct contents.
void writeTree(const TempDir& dir, const std::string& tree, int count, std::uint32_t seed) {
  for (int i = 0; i < count; ++i)
    dir.write(tree + "/d" + std::to_string(i / 50) + "/f" + std::to_string(i), patternText(64 + i % 7, seed + i));
}

// The entries of each root, as `roots --json` counts them, by root path.
std::map<std::string, int> entriesByRoot(const std::string& catalog) {
  std::map<std::string, int> counts;
  for (const auto& line : lines(corvane({"roots", "--json", catalog}).out)) {
    const auto object = nlohmann::json::parse(line);
    counts[object["path"]] = object["entries"];
  }
  return counts;
}

TEST_F(CatalogPostgres, EveryCommandPrintsTheSameOnBothEngines) {
  TempDir dir;
  const std::string tree = dir.at("tree"), other = dir.at("other");
  dir.write("tree/a", "same content");
  dir.write("tree/b", "same content");
  dir.write("tree/sub/c", patternText(200'000, 3));
  dir.write("tree/empty", "");
  dir.write("other/x", "another machine's file");
  waitPastRacyWindow();
  struct Engine {
    std::string catalog, merged, word;
  };
  std::vector<Engine> engines = {{dir.at("cat.db"), dir.at("merged.db"), "CATALOG"},
                                 {database(), database(), "CATALOG"}};
  const auto names = [&](const Engine& e) {
    return std::vector<std::pair<std::string, std::string>>{{e.catalog, "CATALOG"}, {e.merged, "MERGED"}};
  };
  struct Step {
    const char* name;
    std::function<std::vector<std::string>(const Engine&)> arguments;
    std::function<void()> before = {};
  };
  const std::vector<Step> steps = {
      {"first scan",
       [&](const Engine& e) {
         return std::vector<std::string>{"scan", e.catalog, tree};
       }},
      {"scan of another root",
       [&](const Engine& e) {
         return std::vector<std::string>{"scan", e.catalog, other};
       }},
      {"re-scan listing changes",
       [&](const Engine& e) {
         return std::vector<std::string>{"scan", "--json", e.catalog};
       },
       [&] {
         dir.write("tree/sub/c", patternText(200'001, 4));
         fs::remove(dir.at("tree/b"));
         dir.write("tree/new", "new");
         waitPastRacyWindow();
       }},
      {"re-scan, nothing changed",
       [&](const Engine& e) {
         return std::vector<std::string>{"scan", e.catalog};
       }},
      {"where",
       [&](const Engine& e) {
         return std::vector<std::string>{"where", e.catalog, tree + "/a", tree + "/sub/c", other + "/x", tree};
       }},
      {"where --json",
       [&](const Engine& e) {
         return std::vector<std::string>{"where", "--json", e.catalog, tree + "/sub/c"};
       }},
      {"dupes --catalog",
       [&](const Engine& e) {
         return std::vector<std::string>{"dupes", "--catalog", e.catalog};
       }},
      {"dupes --catalog --probable --json",
       [&](const Engine& e) {
         return std::vector<std::string>{"dupes", "--catalog", e.catalog, "--probable", "--json"};
       }},
      {"export",
       [&](const Engine& e) {
         return std::vector<std::string>{"export", e.catalog};
       }},
      {"export --json",
       [&](const Engine& e) {
         return std::vector<std::string>{"export", "--json", e.catalog};
       }},
      {"export --fingerprint",
       [&](const Engine& e) {
         return std::vector<std::string>{"export", "--fingerprint", e.catalog};
       }},
      {"verify",
       [&](const Engine& e) {
         return std::vector<std::string>{"verify", e.catalog};
       }},
      {"diff with the folder",
       [&](const Engine& e) {
         return std::vector<std::string>{"diff", "--json", e.catalog, tree};
       }},
      {"diff with itself",
       [&](const Engine& e) {
         return std::vector<std::string>{"diff", e.catalog, e.catalog};
       }},
      {"merge into a new catalog",
       [&](const Engine& e) {
         return std::vector<std::string>{"merge", e.merged, e.catalog};
       }},
      {"merge again, all kept",
       [&](const Engine& e) {
         return std::vector<std::string>{"merge", e.merged, e.catalog};
       }},
      {"export of the merged",
       [&](const Engine& e) {
         return std::vector<std::string>{"export", e.merged};
       }},
      {"forget a root",
       [&](const Engine& e) {
         return std::vector<std::string>{"forget", e.catalog, other};
       }},
      {"forget it again",
       [&](const Engine& e) {
         return std::vector<std::string>{"forget", e.catalog, other};
       }},
      {"export after forgetting",
       [&](const Engine& e) {
         return std::vector<std::string>{"export", e.catalog};
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before();
    // dupes is a command of its own; the rest are catalog commands.
    const auto run = [](std::vector<std::string> arguments) {
      if (arguments.front() != "dupes") return corvane(std::move(arguments));
      arguments.insert(arguments.begin(), "-q");
      return runCorvane(arguments);
    };
    const auto onSqlite = run(step.arguments(engines[0]));
    const auto onPostgres = run(step.arguments(engines[1]));
    EXPECT_EQ(onPostgres.status, onSqlite.status) << onPostgres.err;
    EXPECT_EQ(unnamed(onPostgres.out, names(engines[1])), unnamed(onSqlite.out, names(engines[0])));
    EXPECT_EQ(unnamed(onPostgres.err, names(engines[1])), unnamed(onSqlite.err, names(engines[0])));
  }
  // The roots alike but for when they were scanned; the merged ones exactly as their source's.
  const auto rootsOf = [&](const std::string& catalog, bool withTimes) {
    std::vector<nlohmann::json> roots;
    for (const auto& line : lines(corvane({"roots", "--json", catalog}).out)) {
      auto object = nlohmann::json::parse(line);
      if (!withTimes) object.erase("scanned"), object.erase("scannedNs");
      roots.push_back(object);
    }
    return roots;
  };
  EXPECT_EQ(rootsOf(engines[1].catalog, false), rootsOf(engines[0].catalog, false));
  EXPECT_EQ(rootsOf(engines[1].merged, true).size(), 2u);
  for (const auto& e : engines) EXPECT_EQ(corvane({"roots", e.merged}).out.empty(), false);
  // Across engines, both ways: what is taken in is what the source holds, scan times and all.
  const std::string intoSqlite = dir.at("from-postgres.db"), intoPostgres = database();
  ASSERT_EQ(corvane({"merge", intoSqlite, engines[1].catalog}).status, 0);
  ASSERT_EQ(corvane({"merge", intoPostgres, engines[0].catalog}).status, 0);
  EXPECT_EQ(rootsOf(intoSqlite, true), rootsOf(engines[1].catalog, true));
  EXPECT_EQ(rootsOf(intoPostgres, true), rootsOf(engines[0].catalog, true));
  EXPECT_EQ(corvane({"export", "--json", intoSqlite}).out, corvane({"export", "--json", engines[1].catalog}).out);
  EXPECT_EQ(corvane({"export", "--json", intoPostgres}).out, corvane({"export", "--json", engines[0].catalog}).out);
}

TEST_F(CatalogPostgres, OpeningChecksTheDatabaseAndLeavesWhatIsNotOursAlone) {
  TempDir dir;
  dir.write("tree/a", "a");
  struct Case {
    const char* name;
    std::string setup;  // SQL run on a fresh database before the command
    std::vector<std::string> command;
    int status;
    std::string message;  // in its standard error
  };
  const std::vector<Case> cases = {
      {"an empty database, read", "", {"roots"}, 1, "no catalog in it yet"},
      {"a database of other tables",
       "CREATE TABLE people(name text)",
       {"scan"},
       1,
       "a PostgreSQL database, but not a corvane catalog (it holds other tables); it is left as it is"},
      {"a newer schema",
       "UPDATE meta SET value = '99' WHERE key = 'schema'",
       {"scan"},
       1,
       "a catalog of a newer corvane (schema 99; this one knows up to 3); it is left as it is"},
      {"an older schema than any made here",
       "UPDATE meta SET value = '2' WHERE key = 'schema'",
       {"roots"},
       1,
       "a catalog of schema 2, which no corvane made on PostgreSQL (they began with schema 3); it is left as it is"},
      {"another fingerprint format",
       "UPDATE meta SET value = '7' WHERE key = 'fingerprint_format'",
       {"export"},
       1,
       "a catalog of fingerprints of another format (7; this corvane makes 1)"},
      {"a column changed by hand",
       "ALTER TABLE root_walk ALTER COLUMN one_file_system TYPE integer",
       {"roots"},
       1,
       "a catalog whose table root_walk is not as corvane makes it (changed by hand?)"},
      {"a primary key dropped",
       "ALTER TABLE entry DROP CONSTRAINT entry_pkey",
       {"scan"},
       1,
       "a catalog whose table entry is not as corvane makes it (changed by hand?)"},
      {"a unique key dropped",
       "ALTER TABLE root DROP CONSTRAINT root_machine_path_key",
       {"export"},
       1,
       "a catalog whose table root is not as corvane makes it (changed by hand?)"},
      {"no marker of ours",
       "DELETE FROM meta WHERE key = 'application_id'",
       {"scan"},
       1,
       "a PostgreSQL database, but not a corvane catalog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto uri = database();
    // A made catalog first, for the cases that change one.
    if (!c.setup.empty() && !c.setup.starts_with("CREATE TABLE")) {
      ASSERT_EQ(corvane({"scan", uri, dir.at("tree")}).status, 0);
    }
    if (!c.setup.empty()) {
      ASSERT_EQ(query(uri, c.setup), "");
    }
    const std::string before = query(uri, "SELECT string_agg(key || '=' || value, ',' ORDER BY key) FROM meta") +
                               query(uri, "SELECT count(*) FROM entry");
    // A password in the URI is never shown (the server trusts the socket, so it goes unused).
    const std::string withPassword = "postgresql://postgres:s3cret@" + uri.substr(uri.find(":///") + 3);
    std::vector<std::string> arguments = c.command;
    arguments.push_back(withPassword);
    if (c.command[0] == "scan") arguments.push_back(dir.at("tree"));
    const auto run = corvane(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
    EXPECT_EQ(query(uri, "SELECT string_agg(key || '=' || value, ',' ORDER BY key) FROM meta") +
                  query(uri, "SELECT count(*) FROM entry"),
              before);
  }
  // A password in any form a connection string may hold it, read by libpq or not, is never
  // shown, in whole or in part; the rest of the string is.
  {
    const auto uri = database();
    const auto host = uri.find("?host=") + 6;
    const std::string socket = uri.substr(host, uri.find('&', host) - host);
    const std::string rest = uri.substr(uri.find(":///") + 3);
    const struct {
      std::string conninfo;
      std::vector<std::string> secrets;
    } forms[] = {
        {"postgresql://postgres:s3c?ret@" + rest, {"s3c", "ret@"}},
        {"postgresql://postgres:s3c/ret@" + rest, {"s3c", "ret@"}},
        {"postgresql://postgres:s3c@ret@" + rest, {"s3c", "ret@"}},
        {"postgresql://postgres:s3%63ret@" + rest, {"s3"}},
        {uri + "&pass%77ord=s3cret", {"s3cret"}},
        {uri + "&password=s3cret&application_name=x", {"s3cret"}},
        {"service=none host=" + socket + " password = s3cret", {"s3cret"}},
        {"service=none host=" + socket + " password='s3 c\\'ret'", {"s3", "ret"}},
        // libpq cannot read these, and its messages would quote them.
        {"postgresql://postgres:s3cret@[::1/catalog", {"s3cret"}},
        {"postgresql://postgres:s3cret%00@/x", {"s3cret"}},
        {"service=none host=" + socket + " password='s3cret", {"s3cret"}},
        // Text that looks like a URI within keyword pairs; an '@' or a bare '&' in a parameter.
        {"service=none password=s3cret application_name=a://b", {"s3cret"}},
        {uri + "&password=s3c@r9t", {"s3c", "r9t"}},
        {"postgresql:///none?password=s3c&r9t", {"s3c", "r9t"}},
        // A quote within a password, which pairs libpq's quotes wrongly; digits before a '/' read
        // as a port; a later empty password; a password of TLS's key; a URI as a database's name.
        {"postgresql://u:12\"s3cr9t/x@host/db", {"s3cr9t"}},
        {"postgresql://u:s3c@r9\"fg@host/db", {"s3c", "r9", "fg"}},
        {"postgresql://localhost:2024/s3cr9t@db.example/cat?host=" + socket, {"2024", "s3cr9t"}},
        {"service=none password=s3cret password=", {"s3cret"}},
        {"service=none sslpassword=s3cret", {"s3cret"}},
        {"service=none dbname=postgresql://u:s3cret@host/db", {"s3cret"}},
    };
    for (const auto& form : forms) {
      SCOPED_TRACE(form.conninfo);
      const auto run = corvane({"roots", form.conninfo});
      EXPECT_EQ(run.status, 1) << run.err;
      for (const auto& secret : form.secrets) EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << run.err;
      if (form.conninfo.starts_with("service=") && form.conninfo.find("host=") != std::string::npos) {
        EXPECT_NE(run.err.find(socket), std::string::npos) << run.err;
      }
    }
  }
  // A service file's line that libpq misreads quotes its password.
  {
    const auto services = dir.write("services.conf", "[oneline]\nhost=nohost.invalid password=s3cret\n");
    const auto run = runShell("PGSERVICEFILE='" + services + "' '" + corvanePath() + "' catalog roots service=oneline");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos) << run.err;
  }
  // A role that may not read the entries: every reader fails with the server's reason, naming
  // the catalog without its password.
  {
    const auto uri = database();
    ASSERT_EQ(corvane({"scan", uri, dir.at("tree")}).status, 0);
    ASSERT_EQ(
        query(uri, "CREATE ROLE " + nameOf(uri) + "_reader LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO " +
                       nameOf(uri) + "_reader; REVOKE SELECT ON entry FROM " + nameOf(uri) + "_reader"),
        "");
    const auto host = uri.find("?host=") + 6;
    const std::string limited = "postgresql://" + nameOf(uri) + "_reader:s3cret@/" + nameOf(uri) +
                                "?host=" + uri.substr(host, uri.find('&', host) - host);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"-q", "dupes", "--catalog", limited},
                                                    {"-q", "catalog", "where", limited, dir.at("tree/a")},
                                                    {"-q", "catalog", "diff", limited, dir.at("tree")},
                                                    {"-q", "catalog", "export", limited}}) {
      SCOPED_TRACE(command[1] + " " + command[2]);
      const auto run = runCorvane(command);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("permission denied"), std::string::npos) << run.err;
    }
    // A source that fails as it is read leaves nothing of itself in the target.
    const auto merged = dir.at("merged.catalog");
    const auto merge = runCorvane({"-q", "catalog", "merge", merged, limited});
    EXPECT_EQ(merge.status, 1) << merge.err;
    EXPECT_NE(merge.err.find(nameOf(uri) + "_reader:…@"), std::string::npos) << merge.err;  // the source is named
    EXPECT_EQ(corvane({"roots", merged}).out, "");
  }
  // Two first scans at once make one schema, and both finish.
  const auto uri = database();
  dir.write("tree2/b", "b");
  const int first = startCorvane({"-q", "catalog", "scan", uri, dir.at("tree")});
  const int second = startCorvane({"-q", "catalog", "scan", uri, dir.at("tree2")});
  EXPECT_EQ(waitFor(first), 0);
  EXPECT_EQ(waitFor(second), 0);
  EXPECT_EQ(query(uri, "SELECT count(*) FROM entry"), "2");
}

TEST_F(CatalogPostgres, ScannersOfFourRootsWriteAtOnceAndTwoOfOneRootDoNot) {
  TempDir dir;
  const auto uri = database();
  for (int root = 0; root < 4; ++root) writeTree(dir, "root" + std::to_string(root), 700, 1000 * root);
  waitPastRacyWindow();
  std::vector<int> scanners;
  for (int root = 0; root < 4; ++root)
    scanners.push_back(startCorvane({"-q", "catalog", "scan", uri, dir.at("root" + std::to_string(root))}));
  for (const int pid : scanners) EXPECT_EQ(waitFor(pid), 0);
  const auto counts = entriesByRoot(uri);
  ASSERT_EQ(counts.size(), 4u);
  for (const auto& [root, count] : counts) EXPECT_EQ(count, 700) << root;

  // A scan held up at its first write holds its root: another scan of it is refused at once,
  // writing nothing; one of another root goes on.
  writeTree(dir, "root0/more", 10, 77);
  waitPastRacyWindow();
  PostgresSession holder(uri);
  ASSERT_EQ(holder.query("BEGIN; LOCK TABLE entry IN EXCLUSIVE MODE"), "");
  const int held = startCorvane({"-q", "catalog", "scan", uri, dir.at("root0")});
  awaitServer(uri, "SELECT count(*) > 0 FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
  const std::string before = query(uri, "SELECT count(*) || ',' || max(scanned) FROM root");
  const auto refused = corvane({"scan", uri, dir.at("root0")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the root " + dir.at("root0") + " of machine " + tool::catalog::machineName() +
                             " is being written by another scan, merge or forget right now"),
            std::string::npos)
      << refused.err;
  const auto forget = corvane({"forget", uri, dir.at("root0")});
  EXPECT_EQ(forget.status, 1) << forget.err;
  EXPECT_EQ(query(uri, "SELECT count(*) || ',' || max(scanned) FROM root"), before);
  ASSERT_EQ(holder.query("COMMIT"), "");
  EXPECT_EQ(waitFor(held), 0);
  EXPECT_EQ(entriesByRoot(uri)[dir.at("root0")], 710);
}

// Gets a scan of a 3,000-file tree to a point where some batches are committed and it waits at
// a write; `cut` then ends it one way or another. The next scan takes in the rest.
TEST_F(CatalogPostgres, AScanEndedMidBatchKeepsItsCommittedBatchesAndTheNextGoesOn) {
  TempDir dir;
  writeTree(dir, "tree", 3000, 5);
  waitPastRacyWindow();
  struct Case {
    const char* name;
    std::function<void(int pid, PostgresSession& holder)> cut;
    bool serverStopped;
  };
  const std::vector<Case> cases = {
      {"killed", [](int pid, PostgresSession&) { ::kill(pid, SIGKILL); }, false},
      {"its server stopped", [&](int, PostgresSession&) { ASSERT_TRUE(cluster_->stopServer()); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto uri = database();
    // Held before its next batch once a batch is in, however fast the scan runs: a trigger makes
    // each batch's statement wait for a lock the test holds (another root's scan first makes the
    // tables). Commits are made durable at once: the test's server otherwise lets the last of them
    // go when it is stopped.
    std::filesystem::create_directories(dir.at("empty"));
    ASSERT_EQ(corvane({"scan", uri, dir.at("empty")}).status, 0);
    ASSERT_EQ(
        query(uri, "ALTER DATABASE " + nameOf(uri) +
                       " SET synchronous_commit = on; CREATE FUNCTION hold() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN IF (SELECT count(*) FROM entry) >= 256 THEN PERFORM "
                       "pg_advisory_xact_lock_shared(4242); END IF; RETURN NULL; END $$; CREATE TRIGGER hold BEFORE "
                       "INSERT ON entry FOR EACH STATEMENT EXECUTE FUNCTION hold()"),
        "");
    int pid = -1;
    {
      PostgresSession holder(uri);
      holder.query("SELECT pg_advisory_lock(4242)");
      pid = startCorvane({"-q", "catalog", "scan", uri, dir.at("tree")});
      awaitServer(uri, "SELECT count(*) > 0 FROM pg_stat_activity WHERE wait_event = 'advisory'");
      c.cut(pid, holder);
    }
    const int status = waitFor(pid);
    if (c.serverStopped) {
      EXPECT_EQ(status, 1);
      ASSERT_TRUE(cluster_->startServer());
    } else {
      EXPECT_EQ(status, -1);
    }
    awaitNoScanner(uri);
    const int committed = std::stoi(query(uri, "SELECT count(*) FROM entry"));
    EXPECT_GE(committed, 256);
    EXPECT_LT(committed, 3000);
    const auto next = corvane({"scan", uri, dir.at("tree")});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, std::to_string(3000 - committed) + " new, 0 changed, " + std::to_string(committed) +
                            " unchanged, 0 removed, 0 moved\n");
    EXPECT_EQ(query(uri, "SELECT count(*) FROM entry"), "3000");
  }
}

// The client library is loaded only for a catalog on a server: without it the command starts and
// hashes as ever, and such a catalog is refused with what to install.
TEST_F(CatalogPostgres, WithoutItsClientLibraryOnlyCatalogsOnAServerAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding the library takes a mount namespace";
  TempDir dir;
  dir.write("file", "abc");
  const auto uri = database();
  // The library hidden behind an empty file, in a mount namespace of the script's own.
  const auto hidden = runShell(
      "unshare -m sh -c 'mount --bind /dev/null \"$(readlink -f $(ldconfig -p | "
      "sed -n \"s/.*libpq.so.5 (libc6,x86-64) => //p\" | head -n 1))\" && \"$0\" hash \"$1\" "
      "&& \"$0\" catalog roots \"$2\"' '" +
      corvanePath() + "' '" + dir.at("file") + "' '" + uri + "'");
  EXPECT_EQ(hidden.status, 1) << hidden.err;
  EXPECT_EQ(hidden.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " + dir.at("file") + "\n");
  EXPECT_NE(hidden.err.find("PostgreSQL's client library cannot be loaded (install libpq5)"), std::string::npos)
      << hidden.err;
  const auto reached = corvane({"roots", uri});  // with the library in place
  EXPECT_EQ(reached.err.find("client library"), std::string::npos) << reached.err;
}

TEST_F(CatalogPostgres, AHostilePathRoundTripsExactly) {
  TempDir dir;
  const std::vector<std::string> names = {"it's \"quoted\"",         "back\\slash", "new\nline", "\xff\xfe not UTF-8",
                                          "'; DROP TABLE entry; --", "$1 and ?"};
  for (std::size_t i = 0; i < names.size(); ++i) dir.write("tree/" + names[i], patternText(10 + i, 9));
  waitPastRacyWindow();
  const auto uri = database();
  const std::string sqlite = dir.at("direct.db"), back = dir.at("back.db");
  ASSERT_EQ(corvane({"scan", uri, dir.at("tree")}).status, 0);
  ASSERT_EQ(corvane({"scan", sqlite, dir.at("tree")}).status, 0);
  ASSERT_EQ(corvane({"merge", back, uri}).status, 0);
  const auto exported = corvane({"export", "--json", uri});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(lines(exported.out).size(), names.size());
  EXPECT_EQ(exported.out, corvane({"export", "--json", sqlite}).out);
  EXPECT_EQ(exported.out, corvane({"export", "--json", back}).out);
  // The bytes themselves, as stored in the file the server's rows were merged into.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(back.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT path FROM entry", -1, &statement, nullptr);
  std::set<std::string> stored;
  while (sqlite3_step(statement) == SQLITE_ROW)
    stored.emplace(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                   static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  EXPECT_EQ(stored, std::set<std::string>(names.begin(), names.end()));
  // And unchanged to the server's own re-scan.
  EXPECT_EQ(corvane({"scan", uri}).out,
            "0 new, 0 changed, " + std::to_string(names.size()) + " unchanged, 0 removed, 0 moved\n");
}

}  // namespace
}  // namespace corvane::testing
