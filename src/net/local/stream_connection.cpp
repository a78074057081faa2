/*
 * Runs a caller's connection on the server's io loop over descriptors already open in the process,
 * either a pair or one that serves both ways. Input goes from a readiness wait to a single read,
 * through the subclass's decode to received(), then back to waiting. Output is only queued by
 * send, in encoded form; flush writes the queue until it is empty or the descriptor would block.
 * Wait handlers check ended() before they touch a descriptor, since a wait can complete after the
 * connection is over.
 */
#include "net/local/stream_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "net/server.h"

namespace net {
namespace {

constexpr int kWriteWaitMilliseconds = 60 * 1000;

}  // namespace

StreamConnection::StreamConnection(Server& server, StreamOptions options, int channel)
    : Connection(server, options.kind, "", options.kind, channel), options_(options) {
  // Read before Asio gets the descriptor, as the loop makes it non-blocking and shut() has to put
  // the earlier flags back.
  in_flags_ = ::fcntl(options_.in, F_GETFL);
  // With one descriptor for both ways, out_flags_ stays -1 and out_ stays empty: shut() restores
  // the flags once, and wait_writable() waits on in_.
  if (options_.out != options_.in) out_flags_ = ::fcntl(options_.out, F_GETFL);
  in_.emplace(server.io());
  boost::system::error_code error;
  in_->assign(options_.in, error);
  if (error) in_.reset();
  if (options_.out != options_.in) {
    out_.emplace(server.io());
    out_->assign(options_.out, error);
    if (error) out_.reset();
  }
}

StreamConnection::~StreamConnection() {
  // Never closed by Asio: the descriptors are the process's (or the
  // board's) and go back as they came.
  if (in_) in_->release();
  if (out_) out_->release();
}

// Handlers keep this pointer, so the connection lives at least as long as its pending wait or
// posted read.
std::shared_ptr<StreamConnection> StreamConnection::self() {
  return std::static_pointer_cast<StreamConnection>(shared_from_this());
}

void StreamConnection::begin_reading() {
  if (in_) return wait_readable();
  read_now();
}

void StreamConnection::wait_readable() {
  in_->async_wait(boost::asio::posix::descriptor_base::wait_read,
                  [self = self()](const boost::system::error_code& error) {
                    if (self->ended()) return;
                    if (error == boost::asio::error::operation_not_supported) {
                      // A regular file: it never blocks, and is read on
                      // the loop's turns instead.
                      self->in_->release();
                      // Must follow the release, or destroying the object would close the
                      // descriptor. With in_ empty, read_now() posts its next turn instead of
                      // waiting.
                      self->in_.reset();
                      return self->read_now();
                    }
                    if (error) return self->end("read failed: " + error.message());
                    self->read_now();
                  });
}

void StreamConnection::read_now() {
  ssize_t n;
  do {
    n = ::read(options_.in, buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && in_) return wait_readable();
  if (n < 0) return end(std::string("read failed: ") + std::strerror(errno));
  if (n == 0) return end(closing() ? close_reason() : std::string("the caller left"));
  // While closing, input is still read but dropped, so that the end of the stream is noticed.
  if (!closing()) {
    std::string typed;
    decode(std::string_view(buffer_.data(), static_cast<std::size_t>(n)), typed);
    received(std::move(typed));
  }
  // What was typed may have ended the connection inside received().
  if (ended()) return;
  if (in_) return wait_readable();
  // One piece a turn: what the keys asked for goes out between them.
  boost::asio::post(server().io(), [self = self()] {
    if (!self->ended()) self->read_now();
  });
}

void StreamConnection::send(std::string_view text) {
  if (!options_.strip_colour) return encode(text, queued_);
  plain_.clear();
  stripper_.feed(text, plain_);
  encode(plain_, queued_);
}

void StreamConnection::flush() {
  if (ended() || waiting_write_) return;
  if (past_output_bound(queued_.size())) return;
  std::size_t done = 0;
  while (done < queued_.size()) {
    const ssize_t n = ::write(options_.out, queued_.data() + done, queued_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Keeps only the unwritten rest: of 1000 bytes with 600 taken, 400 stay for the flush()
      // after the wait.
      queued_.erase(0, done);
      return wait_writable();
    }
    return end(n < 0 ? std::string("write failed: ") + std::strerror(errno)
                     : std::string("write failed"));
  }
  queued_.clear();
  drained();
}

void StreamConnection::wait_writable() {
  boost::asio::posix::stream_descriptor* waiter =
      out_ ? &*out_ : (options_.out == options_.in && in_ ? &*in_ : nullptr);
  if (waiter == nullptr) {
    // No way to wait on the loop: the write waits here, as long as a
    // caller who takes nothing is given.
    pollfd out{options_.out, POLLOUT, 0};
    // Blocks the whole loop for up to 60 seconds. A timeout, or a hang-up without POLLOUT, falls
    // through to end().
    if (::poll(&out, 1, kWriteWaitMilliseconds) > 0 && (out.revents & POLLOUT) != 0) return flush();
    return end("write failed: the output takes nothing");
  }
  // Until the handler clears this, flush() returns at once, and text sent meanwhile gathers in
  // queued_ behind the rest.
  waiting_write_ = true;
  waiter->async_wait(boost::asio::posix::descriptor_base::wait_write,
                     [self = self()](const boost::system::error_code& error) {
                       self->waiting_write_ = false;
                       if (self->ended()) return;
                       if (error) return self->end("write failed: " + error.message());
                       self->flush();
                     });
}

// The caller has everything; there is no closing of theirs to wait for.
void StreamConnection::finish() {
  end(close_reason());
}

void StreamConnection::shut() {
  boost::system::error_code ignored;
  if (in_) in_->cancel(ignored);
  if (out_) out_->cancel(ignored);
  // Flags go back before the close below, while the number still names this descriptor.
  if (in_flags_ >= 0) ::fcntl(options_.in, F_SETFL, in_flags_);
  if (out_flags_ >= 0) ::fcntl(options_.out, F_SETFL, out_flags_);
  if (options_.close_at_end) {
    if (in_) in_->release();
    in_.reset();
    ::close(options_.in);
  }
}

}  // namespace net
