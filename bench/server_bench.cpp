// Figures of the instrument server, in-process on loopback, each against a
// baseline measured in the same run with the same client code:
//  - a LIST:INDex? round trip, against a bare TCP echo of the same bytes;
//  - 16384 values written to the unit as a REAL,32 block and as ASCII,
//    against the raw transfer of the same bytes plus WriteStepMemory of the
//    values called in-process;
//  - four sessions polling LIST:INDex? at 100 Hz each during a run: the 99th
//    percentile of the poll's round trip.
// Repetitions are interleaved, so a baseline and what it is compared with see
// the same machine load; ratios are printed from the minimum and the median.
#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_library.h"
#include "device/unit.h"
#include "platform/library_loader.h"
#include "scpi/instrument.h"
#include "scpi/session.h"
#include "server/instrument_server.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The same bytes back for every LF-terminated line (echo), or "1\n" once a
// given number of bytes has arrived (sink): what a raw transfer costs.
class Baseline {
 public:
  Baseline() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Baseline() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  // 0: echo lines; else answer "1\n" after this many bytes.
  std::atomic<std::size_t> sinkBytes{0};

 private:
  struct Client : std::enable_shared_from_this<Client> {
    Client(Baseline& b, tcp::socket s) : owner(b), socket(std::move(s)) {}
    void Read() {
      socket.async_read_some(asio::buffer(buffer), [self = shared_from_this()](std::error_code e, std::size_t n) {
        if (e) return;
        self->OnRead(n);
      });
    }
    void OnRead(std::size_t n) {
      const std::size_t sink = owner.sinkBytes.load();
      std::string reply;
      if (sink != 0) {
        received += n;
        if (received >= sink) {
          received -= sink;
          reply = "1\n";
        }
      } else {
        line.append(buffer.data(), n);
        const std::size_t end = line.rfind('\n');
        if (end != std::string::npos) {
          reply = line.substr(0, end + 1);
          line.erase(0, end + 1);
        }
      }
      if (reply.empty()) {
        Read();
        return;
      }
      out = std::move(reply);
      asio::async_write(socket, asio::buffer(out), [self = shared_from_this()](std::error_code e, std::size_t) {
        if (!e) self->Read();
      });
    }
    Baseline& owner;
    tcp::socket socket;
    std::array<char, 65536> buffer{};
    std::string line, out;
    std::size_t received = 0;
  };
  void Accept() {
    acceptor_.async_accept([this](std::error_code e, tcp::socket s) {
      if (e) return;
      s.set_option(tcp::no_delay(true));
      std::make_shared<Client>(*this, std::move(s))->Read();
      Accept();
    });
  }
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// The client code both sides are measured with: blocking writes, and reads
// up to the reply's LF.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    socket_.set_option(tcp::no_delay(true));
  }
  std::string Ask(const std::string& message) {
    asio::write(socket_, asio::buffer(message));
    return ReadLine();
  }
  void Send(const std::string& message) { asio::write(socket_, asio::buffer(message)); }
  std::string ReadLine() {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const std::size_t n = socket_.read_some(asio::buffer(chunk));
      pending_.append(chunk, n);
    }
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  std::string pending_;
};

struct Figure {
  std::vector<double> samples;
  double Min() const { return *std::min_element(samples.begin(), samples.end()); }
  double Median() const {
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
};

void Report(const char* name, const Figure& measured, const Figure& baseline, double target) {
  const double minRatio = measured.Min() / baseline.Min();
  const double medianRatio = measured.Median() / baseline.Median();
  std::printf("%-34s %10.1f us %10.1f us   min %5.2fx  median %5.2fx  (target <= %.1fx)\n", name,
              measured.Median(), baseline.Median(), minRatio, medianRatio, target);
}

std::string Real32Block(const std::vector<double>& volts) {
  std::string bytes;
  bytes.reserve(volts.size() * 4);
  for (double v : volts) {
    const float f = static_cast<float>(v);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xff));
  }
  const std::string length = std::to_string(bytes.size());
  return "#" + std::to_string(length.size()) + length + bytes;
}

// The values as decimal text: each the shortest text that reads back as the
// same double (Python's repr, which the PyMeasure class sends), or with six
// decimals (printf's %f, PyVISA's write_ascii_values by default).
std::string AsciiList(const std::vector<double>& volts, bool sixDecimals = false) {
  std::string text;
  char buffer[32];
  for (double v : volts) {
    if (!text.empty()) text.push_back(',');
    const auto r = sixDecimals ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6)
                               : std::to_chars(buffer, buffer + sizeof buffer, v);
    text.append(buffer, r.ptr);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  // The units the library attaches when it is loaded: three idle, and one
  // for the poll figure.
  ::setenv("QMX42R_SIM_UNITS", "42001;42002;42003;42004", 1);
  ::setenv("QMX42R_SIM_TRIGGER_MS", "0", 1);

  qmx::scpi::Instrument::Options instrumentOptions;
  instrumentOptions.toolVersion = "bench";
  instrumentOptions.deviceLibrary = QMX42R_BENCH_SIM_LIBRARY;
  instrumentOptions.driverLibrary = QMX42R_BENCH_DRIVER_LIBRARY;
  qmx::scpi::Instrument instrument(instrumentOptions);
  if (!instrument.BindFailure().empty()) {
    std::fprintf(stderr, "%s\n", instrument.BindFailure().c_str());
    return 1;
  }
  qmx::server::ServerOptions options;
  options.port = 0;
  options.maxSessions = 8;
  qmx::server::InstrumentServer server(instrument, options, [](const std::string&) {});
  std::string message;
  if (!server.Listen(message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::thread serverThread([&] { server.Run(false); });
  Baseline baseline;

  // The in-process write: the same library, bound by the same path.
  qmx::LibraryLoader::Module module = nullptr;
  qmx::EntryPointTable api;
  qmx::DeviceLibrary library(module, api, QMX42R_BENCH_SIM_LIBRARY);
  if (!library.LoadDeviceLibrary()) {
    std::fprintf(stderr, "%s\n", library.FailureReason().c_str());
    return 1;
  }

  // A list as a user has it: -10 to 10 V in steps of 10 mV. The REAL,32
  // upload sends it rounded to floats; the ASCII uploads send it as the two
  // clients' defaults write it, and also the float-rounded values in their
  // shortest double text (16 or 17 digits each): the same values as the
  // block, and the costliest text to convert.
  std::vector<double> volts(16384);
  std::vector<double> floats(volts.size());
  for (std::size_t i = 0; i < volts.size(); ++i) {
    volts[i] = (i % 2001) / 100.0 - 10.0;
    floats[i] = static_cast<double>(static_cast<float>(volts[i]));
  }
  const std::string realMessage = "INST 42002;:LIST:VOLT " + Real32Block(floats) + ";*OPC?\n";
  struct AsciiForm {
    const char* name;
    std::string message;
    Figure server, raw, execute, floor;
  };
  AsciiForm asciiForms[] = {
      {"ASCII, repr (PyMeasure class)", "INST 42003;:LIST:VOLT " + AsciiList(volts) + ";*OPC?\n", {}, {}, {}, {}},
      {"ASCII, %f (PyVISA default)", "INST 42003;:LIST:VOLT " + AsciiList(volts, true) + ";*OPC?\n", {}, {}, {}, {}},
      {"ASCII, floats' 17 digits", "INST 42003;:LIST:VOLT " + AsciiList(floats) + ";*OPC?\n", {}, {}, {}, {}},
  };

  Client toServer(server.Port());
  Client toEcho(baseline.Port());
  Client uploads(server.Port());
  Client toSink(baseline.Port());
  if (toServer.Ask("INST 42001;:LIST:IND?\n") != "0" || uploads.Ask("FORM REAL,32;*OPC?\n") != "1") {
    std::fprintf(stderr, "the server did not answer as expected\n");
    return 1;
  }
  bool accepted = uploads.Ask(realMessage) == "1" && uploads.Ask("FORM ASC;*OPC?\n") == "1";
  for (const AsciiForm& form : asciiForms) accepted = accepted && uploads.Ask(form.message) == "1";
  if (!accepted || uploads.Ask("SYST:ERR?\n").rfind("0,", 0) != 0) {
    std::fprintf(stderr, "the server refused the lists\n");
    return 1;
  }

  // What the language room takes for the same query, called in-process.
  qmx::scpi::Session direct(instrument);
  direct.Execute("INST 42001");

  constexpr int kRoundTrips = 2000;
  constexpr int kUploads = 10;
  Figure serverTrip, echoTrip, execute, real, rawReal, write, executeReal;
  const std::string poll = "LIST:IND?\n";
  for (int rep = 0; rep < repetitions; ++rep) {
    baseline.sinkBytes = 0;
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) toEcho.Ask(poll);
    echoTrip.samples.push_back(Micros(Clock::now() - t) / kRoundTrips);
    t = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) toServer.Ask(poll);
    serverTrip.samples.push_back(Micros(Clock::now() - t) / kRoundTrips);
    t = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) direct.Execute("LIST:IND?");
    execute.samples.push_back(Micros(Clock::now() - t) / kRoundTrips);

    // Through the server and into the sink, then in-process.
    Clock::time_point start;
    const auto upload = [&](const std::string& text, Figure& throughServer, Figure& raw, Figure& inProcess) {
      baseline.sinkBytes = text.size();
      start = Clock::now();
      for (int i = 0; i < kUploads; ++i) toSink.Ask(text);
      raw.samples.push_back(Micros(Clock::now() - start) / kUploads);
      start = Clock::now();
      for (int i = 0; i < kUploads; ++i) uploads.Ask(text);
      throughServer.samples.push_back(Micros(Clock::now() - start) / kUploads);
      const std::string_view bare(text.data(), text.size() - 1);
      start = Clock::now();
      for (int i = 0; i < kUploads; ++i) direct.Execute(bare);
      inProcess.samples.push_back(Micros(Clock::now() - start) / kUploads);
    };
    uploads.Send("FORM REAL,32\n");
    direct.Execute("FORM REAL,32");
    upload(realMessage, real, rawReal, executeReal);
    uploads.Send("FORM ASC\n");
    direct.Execute("FORM ASC");
    for (AsciiForm& form : asciiForms) {
      upload(form.message, form.server, form.raw, form.execute);
      // The floor of any reading of the text: the standard library's own
      // conversion of its numbers alone, with the separators already found.
      const std::string_view list(form.message.data() + form.message.find("VOLT ") + 5,
                                  form.message.rfind(';') - form.message.find("VOLT ") - 5);
      double sum = 0.0;
      start = Clock::now();
      for (int i = 0; i < kUploads; ++i) {
        for (const char* p = list.data(); p < list.data() + list.size();) {
          double v = 0.0;
          p = std::from_chars(p, list.data() + list.size(), v).ptr + 1;
          sum += v;
        }
      }
      form.floor.samples.push_back(Micros(Clock::now() - start) / kUploads);
      if (sum == 1.0) std::printf(" ");  // keeps the conversions
    }

    t = Clock::now();
    for (int i = 0; i < kUploads; ++i) {
      std::uint8_t handle = 0;
      if (qmx::OpenUnit(api, 42002, handle).Failed()) return 1;
      const qmx::Unit unit(api, handle);
      const qmx::UnitCallResult result = unit.WriteStepMemory(volts.data(), static_cast<std::int32_t>(volts.size()));
      unit.Close();
      if (result.Failed()) return 1;
    }
    write.samples.push_back(Micros(Clock::now() - t) / kUploads);
  }
  const auto plusWrite = [&](const Figure& raw) {
    Figure sum;
    for (int rep = 0; rep < repetitions; ++rep) sum.samples.push_back(raw.samples[rep] + write.samples[rep]);
    return sum;
  };

  std::printf("%d repetitions; medians of the measured figure and its baseline, then the ratios\n", repetitions);
  Report("LIST:IND? round trip vs echo", serverTrip, echoTrip, 1.5);
  std::printf("  (part: Session::Execute(\"LIST:IND?\") in-process %.1f us)\n", execute.Median());
  Report("16384 values REAL,32 vs raw+write", real, plusWrite(rawReal), 1.5);
  std::printf("  (parts: raw %zu bytes %.1f us, Session::Execute in-process %.1f us;"
              " in-process WriteStepMemory %.1f us)\n",
              realMessage.size(), rawReal.Median(), executeReal.Median(), write.Median());
  for (const AsciiForm& form : asciiForms) {
    Report(form.name, form.server, plusWrite(form.raw), 2.0);
    std::printf("  (parts: raw %zu bytes %.1f us, Session::Execute in-process %.1f us;"
                " std::from_chars of its numbers alone %.1f us)\n",
                form.message.size(), form.raw.Median(), form.execute.Median(), form.floor.Median());
  }

  // Four sessions polling at 100 Hz during a run of the fourth unit.
  Client control(server.Port());
  control.Send("INST 42004;:LIST:VOLT " + AsciiList(volts) +
               ";:LIST:DWEL 0.001;:TRIG:SOUR IMM;:VOLT:MODE LIST;:INIT\n");
  if (control.Ask("LIST:STAT?\n") != "RUN") {
    std::fprintf(stderr, "the run did not start: %s\n", control.Ask("SYST:ERR?\n").c_str());
    return 1;
  }
  constexpr int kPollers = 4;
  constexpr int kPolls = 400;  // 4 s at 100 Hz
  std::vector<std::vector<double>> latencies(kPollers);
  std::vector<std::thread> pollers;
  for (int p = 0; p < kPollers; ++p) {
    pollers.emplace_back([&, p] {
      Client client(server.Port());
      client.Ask("INST 42004;*OPC?\n");
      Clock::time_point next = Clock::now();
      for (int i = 0; i < kPolls; ++i) {
        std::this_thread::sleep_until(next);
        const Clock::time_point t = Clock::now();
        client.Ask(poll);
        latencies[p].push_back(Micros(Clock::now() - t) / 1000.0);
        next += std::chrono::milliseconds(10);
      }
    });
  }
  for (std::thread& t : pollers) t.join();
  control.Send("ABOR\n");
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  const auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))]; };
  std::printf("4 sessions polling at 100 Hz during a run (%zu polls): median %.3f ms, p99 %.3f ms, max %.3f ms"
              "  (target p99 <= 10 ms)\n",
              all.size(), at(0.5), at(0.99), all.back());

  server.Stop();
  serverThread.join();
  library.FreeDeviceLibrary();
  return 0;
}
