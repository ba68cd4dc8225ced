#include "server/instrument_server.h"

#include <asio.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "scpi/message_framer.h"
#include "scpi/session.h"

namespace qmx::server {

namespace {

using asio::ip::tcp;

constexpr const char* kLogPrefix = "qmx42r serve: ";

std::string EndpointText(const tcp::endpoint& endpoint) {
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

bool Allowed(const std::vector<PeerRange>& allow, const asio::ip::address& address) {
  if (allow.empty()) return true;
  std::array<std::uint8_t, 16> bytes{};
  if (address.is_v6()) {
    const auto b = address.to_v6().to_bytes();
    std::copy(b.begin(), b.end(), bytes.begin());
  } else {
    const auto b = address.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), bytes.begin());
  }
  return PeerInRanges(allow, address.is_v6(), bytes);
}

std::string Seconds(std::chrono::milliseconds ms) {
  const long long count = ms.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

}  // namespace

class Connection;

struct InstrumentServer::Impl {
  Impl(scpi::Instrument& i, ServerOptions o, LogSink l)
      : instrument(i), options(std::move(o)), sink(std::move(l)), work(asio::make_work_guard(io)) {
    if (!sink) {
      sink = [](const std::string& line) {
        const std::string text = kLogPrefix + line + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
      };
    }
  }

  struct Listener {
    explicit Listener(asio::io_context& io) : acceptor(io), retry(io) {}
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::optional<std::int32_t> serial;
    // The context of an accept whose connection was refused (or failed),
    // kept for the next accept: see Accept.
    std::unique_ptr<asio::io_context> spare;
  };

  // Sessions log from their own threads.
  void Log(const std::string& line) {
    const std::lock_guard<std::mutex> lock(logMutex);
    sink(line);
  }
  void Accept(Listener& listener);
  void OnAccept(Listener& listener, std::unique_ptr<asio::io_context>& context, tcp::socket socket);
  void Release(const std::shared_ptr<Connection>& connection);
  void StopOnIoThread();

  scpi::Instrument& instrument;
  ServerOptions options;
  LogSink sink;
  std::mutex logMutex;
  // Listening, signals and the count of sessions; each session has a thread
  // of its own.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::set<std::shared_ptr<Connection>> connections;
  std::optional<asio::signal_set> signals;
  bool stopped = false;
  std::atomic<bool> stopping{false};
};

// One client, on a thread of its own that runs its socket, its deadline and
// its SCPI session: a reply goes out from the thread the request woke, as
// fast as a bare echo would, and a slow unit call holds up only the sessions
// waiting for that unit. Reading pauses while the messages already read are
// executed and their replies written, so a client that sends faster than the
// units answer, or never reads its replies, holds at most one read's worth.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(InstrumentServer::Impl& server, std::unique_ptr<asio::io_context> context, tcp::socket socket,
             std::string peer, std::optional<std::int32_t> serial)
      : server_(server),
        context_(std::move(context)),
        socket_(std::move(socket)),
        deadline_(*context_),
        peer_(std::move(peer)),
        session_(std::make_unique<scpi::Session>(server.instrument, serial)),
        framer_(server.options.messageLimit) {}

  void Start() {
    thread_ = std::thread([self = shared_from_this()] {
      self->Read();
      self->context_->run();
      asio::post(self->server_.io, [self] { self->server_.Release(self); });
    });
  }

  // From the server's thread.
  void CloseSoon(const std::string& why) {
    asio::post(*context_, [weak = weak_from_this(), why] {
      if (auto self = weak.lock()) self->Close(why);
    });
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Close(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    // The session ends here, on its own thread and never during a message:
    // its locks are released (a run it started goes on) before the
    // disconnect is logged, so what the log says has happened has.
    session_.reset();
    server_.Log("disconnect " + peer_ + " (" + why + ")");
    deadline_.cancel();
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  void Read() {
    if (closed_) return;
    reading_ = true;
    if (framer_.InMessage()) {
      deadline_.expires_after(server_.options.messageDeadline);
      deadline_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (error || !self->reading_ || self->deadline_.expiry() > asio::steady_timer::clock_type::now()) return;
        self->Close("message unfinished for " + Seconds(self->server_.options.messageDeadline));
      });
    }
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](const std::error_code& error,
                                                                                 std::size_t size) {
      self->reading_ = false;
      self->deadline_.expires_at(asio::steady_timer::time_point::max());
      self->OnRead(error, size);
    });
  }

  void OnRead(const std::error_code& error, std::size_t size) {
    if (closed_) return;
    if (error) {
      Close(error == asio::error::eof ? std::string("closed by the client") : error.message());
      return;
    }
    frames_.clear();
    framer_.Feed(std::string_view(buffer_.data(), size), frames_);
    // Messages a client sent before it went away are still carried out, as
    // an instrument would; a stopping server skips them.
    replies_.clear();
    for (scpi::MessageFramer::Frame& frame : frames_) {
      if (server_.stopping.load()) break;
      if (frame.overrun) {
        session_->InputOverrun();
        continue;
      }
      std::string reply = session_->Execute(frame.text);
      framer_.Reuse(std::move(frame.text));
      if (reply.empty()) continue;
      reply.push_back('\n');
      replies_.push_back(std::move(reply));
    }
    if (replies_.empty()) {
      Read();
      return;
    }
    // Every reply of this read in one write, each with its LF.
    buffers_.clear();
    for (const std::string& reply : replies_) buffers_.push_back(asio::buffer(reply));
    asio::async_write(socket_, buffers_, [self = shared_from_this()](const std::error_code& e, std::size_t) {
      if (self->closed_) return;
      if (e) {
        self->Close(e.message());
      } else {
        self->Read();
      }
    });
  }

  InstrumentServer::Impl& server_;
  std::unique_ptr<asio::io_context> context_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  std::string peer_;
  std::unique_ptr<scpi::Session> session_;  // used on thread_ only
  scpi::MessageFramer framer_;
  std::array<char, 65536> buffer_{};
  std::vector<scpi::MessageFramer::Frame> frames_;
  std::vector<std::string> replies_;
  std::vector<asio::const_buffer> buffers_;
  std::thread thread_;
  bool reading_ = false;
  bool closed_ = false;
};

void InstrumentServer::Impl::Accept(Listener& listener) {
  // Each session's socket belongs to the context its own thread runs, so the
  // socket is accepted straight into a new context. Such a context must
  // outlive every socket object made on it: on Windows each one, even when
  // closed or moved from, stays on a list its context holds until it is
  // destroyed, and Asio destroys its moved-from copies of the accepted socket
  // only after the handler below returns. A context is therefore never
  // destroyed in the handler: it goes to the session, or is kept for the
  // next accept. (Destroying the context of a refused connection there left
  // those copies unlinking themselves from freed memory: under Wine the
  // listening thread then hung or crashed, and every later client was
  // accepted by the system but never answered.)
  std::unique_ptr<asio::io_context> context =
      listener.spare ? std::move(listener.spare) : std::make_unique<asio::io_context>(1);
  asio::io_context& target = *context;
  listener.acceptor.async_accept(
      target, [this, &listener, context = std::move(context)](const std::error_code& error, tcp::socket socket) mutable {
        if (stopped || error == asio::error::operation_aborted) {
          listener.spare = std::move(context);
          return;
        }
        if (error) {
          listener.spare = std::move(context);
          // Out of file descriptors and the like: wait a little rather than spin.
          Log("accept failed: " + error.message());
          listener.retry.expires_after(std::chrono::milliseconds(200));
          listener.retry.async_wait([this, &listener](const std::error_code& e) {
            if (!e && !stopped) Accept(listener);
          });
          return;
        }
        OnAccept(listener, context, std::move(socket));
        if (context) listener.spare = std::move(context);
        Accept(listener);
      });
}

// Takes `context` for the session when the connection is served; leaves it
// with the caller when it is refused.
void InstrumentServer::Impl::OnAccept(Listener& listener, std::unique_ptr<asio::io_context>& context,
                                      tcp::socket socket) {
  std::error_code error;
  const tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return;  // gone already
  const std::string peerText = EndpointText(peer);
  if (!Allowed(options.allow, peer.address())) {
    Log("refused " + peerText + " (not in --allow)");
    socket.close(error);
    return;
  }
  if (connections.size() >= options.maxSessions) {
    Log("refused " + peerText + " (" + std::to_string(options.maxSessions) + " sessions open, the most allowed)");
    socket.close(error);
    return;
  }
  socket.set_option(asio::socket_base::keep_alive(true), error);
  // Replies are whole messages; waiting to fill a segment only adds latency.
  socket.set_option(tcp::no_delay(true), error);
  auto connection =
      std::make_shared<Connection>(*this, std::move(context), std::move(socket), peerText, listener.serial);
  connections.insert(connection);
  std::string line = "connect " + peerText + " (" + std::to_string(connections.size()) + " of " +
                     std::to_string(options.maxSessions) + " sessions";
  if (listener.serial) line += ", unit " + std::to_string(*listener.serial);
  Log(line + ")");
  connection->Start();
}

void InstrumentServer::Impl::Release(const std::shared_ptr<Connection>& connection) {
  // Its thread has nothing left to do but end.
  connection->Join();
  connections.erase(connection);
  if (stopped && connections.empty()) work.reset();
}

void InstrumentServer::Impl::StopOnIoThread() {
  if (stopped) return;
  stopped = true;
  stopping.store(true);
  std::error_code ignored;
  for (auto& listener : listeners) {
    listener->acceptor.close(ignored);
    listener->retry.cancel();
  }
  if (signals) signals->cancel(ignored);
  // Closing erases nothing yet: each connection leaves the set once its
  // session has ended.
  for (const auto& connection : connections) connection->CloseSoon("server stopping");
  if (connections.empty()) work.reset();
}

InstrumentServer::InstrumentServer(scpi::Instrument& instrument, ServerOptions options, LogSink log)
    : impl_(std::make_unique<Impl>(instrument, std::move(options), std::move(log))) {}

InstrumentServer::~InstrumentServer() = default;

bool InstrumentServer::Listen(std::string& message) {
  Impl& s = *impl_;
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(s.options.address, error);
  if (error) {
    message = "\"" + s.options.address + "\" is not an IP address";
    return false;
  }
  std::vector<std::pair<std::uint16_t, std::optional<std::int32_t>>> ports = {{s.options.port, std::nullopt}};
  for (const PinnedPort& pinned : s.options.pinned) ports.emplace_back(pinned.port, pinned.serial);
  std::vector<std::unique_ptr<Impl::Listener>> listeners;
  for (const auto& [port, serial] : ports) {
    auto listener = std::make_unique<Impl::Listener>(s.io);
    listener->serial = serial;
    const tcp::endpoint endpoint(address, port);
    tcp::acceptor& a = listener->acceptor;
    a.open(endpoint.protocol(), error);
#ifndef _WIN32
    // A restarted server gets its port back at once. (On Windows the same
    // option would let a second server take a port already in use.)
    if (!error) a.set_option(tcp::acceptor::reuse_address(true), error);
#endif
    if (!error) a.bind(endpoint, error);
    if (!error) a.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      message = "cannot listen on " + EndpointText(endpoint) + ": " + error.message();
      return false;
    }
    listeners.push_back(std::move(listener));
  }
  s.listeners = std::move(listeners);
  for (auto& listener : s.listeners) {
    std::string line = "listening on " + EndpointText(listener->acceptor.local_endpoint(error));
    line += listener->serial ? " for unit " + std::to_string(*listener->serial)
                             : " (at most " + std::to_string(s.options.maxSessions) + " sessions)";
    s.Log(line);
  }
  return true;
}

std::uint16_t InstrumentServer::Port() const {
  std::error_code error;
  if (impl_->listeners.empty()) return 0;
  return impl_->listeners.front()->acceptor.local_endpoint(error).port();
}

void InstrumentServer::Run(bool catchSignals) {
  Impl& s = *impl_;
  if (catchSignals) {
    s.signals.emplace(s.io, SIGINT, SIGTERM);
#ifdef SIGBREAK
    s.signals->add(SIGBREAK);
#endif
    s.signals->async_wait([&s](const std::error_code& error, int) {
      if (error) return;
      s.Log("stopping: closing every session");
      // A second signal while sessions finish their unit calls ends the
      // process at once.
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      s.StopOnIoThread();
    });
  }
  for (auto& listener : s.listeners) s.Accept(*listener);
  s.io.run();
}

void InstrumentServer::Stop() {
  asio::post(impl_->io, [this] { impl_->StopOnIoThread(); });
}

}  // namespace qmx::server
