// The development server: the configured check reply, the forms it records, the resource folder.
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "support/EngineRig.h"
#include "tools/devserver/DevServer.h"

namespace {

using testing_support::TempDir;

// Most of these tests start a development server inside the test process and talk to it over
// loopback, through the HTTP client or through plain sockets where the connection itself matters.
// The port is asked from the server after Start(), since the tests do not choose it. The reply
// body and the form parser are also checked directly, with no server running. Because server and
// test share a process, a test can inspect the server's own socket.
TEST(DevServerTest, AnswersTheCheckAfterTheConfiguredFailuresAndRecordsEveryFormInOrder) {
  tools::DevServerConfig config;
  // One failure is configured, so the first check gets 500 and the second 200.
  config.failChecks = 1;
  config.cdnVersion = 7;
  tools::DevServer server(config);
  ASSERT_TRUE(server.Start());
  httplib::Client client("127.0.0.1", server.Port());
  // Covers the form encoding: '+' stands for a space, %E4%B8%AD is the UTF-8 form of 中, and
  // gameVersion has an empty value that must still be recorded.
  const std::string body = "pfid=a+b&chid=%E4%B8%AD&version=1.0&resversion=1&gameVersion=";
  auto first = client.Post("/check_version", body, "application/x-www-form-urlencoded");
  // The client's result is empty when no reply arrived, so it is tested before it is dereferenced.
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 500);
  auto second = client.Post("/check_version", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  auto reply = nlohmann::json::parse(second->body);
  EXPECT_EQ(reply["url"], server.Address() + "/res");
  EXPECT_EQ(reply["update"], true);
  EXPECT_EQ(reply["cdn_version"], 7);
  EXPECT_EQ(reply["state"], 1);

  auto forms = server.Forms();
  // The check answered with 500 is recorded as well, and the size must be known before the
  // elements are read.
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(forms[0].status, 500);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(forms[1].fields, (Fields{{"pfid", "a b"}, {"chid", "中"}, {"version", "1.0"}, {"resversion", "1"},
                                     {"gameVersion", ""}}));
  // Position 1 means a single character stands before the status, so it is the first key of the
  // line.
  EXPECT_EQ(tools::FormLine(forms[1]).find("\"status\":200"), 1u);
}

TEST(DevServerTest, APortAnEarlierServerStillListensOnIsRefusedWithTheReason) {
  // An earlier server that shares its port (as the library's default options do) keeps listening.
  int earlier = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(earlier, 0);
  int yes = 1;
  ::setsockopt(earlier, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  ::setsockopt(earlier, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes));
  // The port stays 0, so the system picks a free one; getsockname reads it back below. A fixed
  // number could clash with another program.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(earlier, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(earlier, 4), 0);
  socklen_t length = sizeof(address);
  ::getsockname(earlier, reinterpret_cast<sockaddr*>(&address), &length);

  tools::DevServerConfig samePort;
  samePort.port = ntohs(address.sin_port);
  std::string error;
  {
    // The earlier socket stays open until this block ends, so the port is taken for the whole
    // attempt. It also allows sharing, which means a server asking to share could start beside it
    // and the refusal would not happen.
    tools::DevServer second(samePort);
    EXPECT_FALSE(second.Start(&error));
  }
  ::close(earlier);
  EXPECT_NE(error.find(std::to_string(samePort.port)), std::string::npos) << error;
}

TEST(DevServerTest, AReplyWithoutUrlOrAWholeBodyIsSentAsConfigured) {
  tools::DevServerConfig noUrl;
  noUrl.omitUrl = true;
  noUrl.update = false;
  // Both sides are parsed, so key order and spacing do not matter, but a stray "url" key would
  // fail the comparison.
  EXPECT_EQ(nlohmann::json::parse(tools::DevServer(noUrl).ReplyBody()),
            nlohmann::json::parse(R"({"update":false,"cdn_version":0,"state":1})"));
  tools::DevServerConfig whole;
  whole.replyBody = R"({"url":"x","extra":1})";
  // Compared as text: a configured body goes out unchanged, not merged with the other settings.
  EXPECT_EQ(tools::DevServer(whole).ReplyBody(), *whole.replyBody);
}

TEST(DevServerTest, ServesTheResourceFolderUnderItsPrefixAndNothingOutsideIt) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "res" / "2");
  std::ofstream(dir.Path() / "res" / "version.txt") << "2";
  std::ofstream(dir.Path() / "res" / "2" / "a.bundle") << "bytes";
  // Lies beside the served folder, one step above it, so the ".." request below names a file that
  // really exists and a 404 cannot come from a missing file.
  std::ofstream(dir.Path() / "secret.txt") << "secret";
  tools::DevServerConfig config;
  config.resourceFolder = dir.Path() / "res";
  tools::DevServer server(config);
  ASSERT_TRUE(server.Start());
  httplib::Client client("127.0.0.1", server.Port());
  auto version = client.Get("/res/version.txt");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "2");
  auto bundle = client.Get("/res/2/a.bundle");
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->body, "bytes");
  auto outside = client.Get("/res/../secret.txt");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 404);
  EXPECT_EQ(client.Get("/res/1/missing.bundle")->status, 404);
}

// The server's end of an open connection on `port` in this process (not the listening socket), if any.
std::optional<int> AcceptedSocket(std::uint16_t port) {
  // Descriptors are tried by number; getsockname fails on those that are closed or are not
  // sockets, and they are skipped.
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    int listening = 0;
    socklen_t length = sizeof listening;
    // The client's end has the server's port as its peer, not as its local port, so it does not
    // match here. The listening socket does match and is told apart by SO_ACCEPTCONN.
    if (ntohs(local.sin_port) != port || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 ||
        listening)
      continue;
    return fd;
  }
  return std::nullopt;
}

// A reply leaves in more than one write; with Nagle's wait each later reply on a kept-alive connection
// would sit until the client's delayed acknowledgement.
TEST(DevServerTest, SendsEachReplyAtOnceOnAKeptAliveConnection) {
  tools::DevServer server(tools::DevServerConfig{});
  ASSERT_TRUE(server.Start());
  httplib::Client client("127.0.0.1", server.Port());
  // Without keep-alive the connection could be closed after the reply, leaving no accepted socket
  // to inspect.
  client.set_keep_alive(true);
  // A full exchange comes first, so the server has certainly accepted the connection before the
  // search.
  auto reply = client.Post("/check_version", "pfid=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(reply);
  auto accepted = AcceptedSocket(server.Port());
  ASSERT_TRUE(accepted) << "no open connection on the server's port";
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(::getsockopt(*accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  // The option only has to be non-zero; systems need not report it as 1.
  EXPECT_NE(noDelay, 0);
}

// More connections than the library's default thread count, each left open and idle after its reply: every
// one is still answered (a thread that serves an idle connection is held until its keep-alive time ends).
TEST(DevServerTest, AnswersEachNewConnectionWhileEarlierOnesStayOpenAndIdle) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "res");
  std::ofstream(dir.Path() / "res" / "version.txt") << "2";
  tools::DevServerConfig config;
  config.resourceFolder = dir.Path() / "res";
  tools::DevServer server(config);
  ASSERT_TRUE(server.Start());
  // Holds every connection open until the loop is over. Closing one early would free its thread
  // and the test would no longer show that idle connections block nobody.
  std::vector<int> open;
  for (int i = 0; i < 24; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    open.push_back(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Shorter than the server's keep-alive time, so an answer never waits for an idle connection to end.
    timeval wait{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // HTTP/1.1 keeps a connection open unless a header says otherwise, so this request leaves it
    // idle after the reply.
    const std::string request = "GET /res/version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string reply;
    char buffer[512];
    // TCP may deliver the reply in parts, so reading goes on until the blank line and the body "2"
    // have arrived. A timeout gives -1 and a closed connection 0; both end the loop, and the check
    // below then judges what was received.
    while (reply.find("\r\n\r\n2") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(n));
    }
    // Searching backwards from position 0 can match only at the start, so this tests the status
    // line's beginning.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << "connection " << i + 1 << " got: " << reply;
  }
  for (int fd : open) ::close(fd);
}

TEST(DevServerTest, ParsesFormsWithStrayPercentSignsAndEmptyParts) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The empty part between the two '&' is dropped, "b" without '=' gets an empty value, and "%zz"
  // and the cut-off "%4" stay as written because neither has two hex digits.
  EXPECT_EQ(tools::ParseForm("a=1&&b&c=%zz%4"), (Fields{{"a", "1"}, {"b", ""}, {"c", "%zz%4"}}));
  EXPECT_EQ(tools::ParseForm(""), Fields{});
}

}  // namespace
