/*
 * Frames the window's read requests and the reading process's notes as single socket messages.
 * Each message is a fixed header copied byte for byte, followed by the file name and the option
 * string, with descriptors carried as SCM_RIGHTS control data. Senders build the bytes and pass
 * them to SendMessage, which attaches up to two descriptors. Receivers read through ReceiveMessage
 * into a buffer one byte larger than the largest valid message. ReceivedDescriptors holds every
 * descriptor that arrived; the decoder releases only those it accepts, and the rest are closed
 * when it leaves scope.
 */
#include "gui/scene_read/shared/reader_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zephal {
namespace {

constexpr uint32_t kRequestMagic = 0x5a535251;  // "ZSRQ"
constexpr uint32_t kNoteMagic = 0x5a53524e;     // "ZSRN"
// A name or option string longer than this is no read of ours.
constexpr uint32_t kLongestText = 1 << 16;

// Sent and read as raw struct bytes, so both ends depend on the same layout of this struct.
struct RequestHeader {
  uint32_t magic;
  uint32_t file_length;
  uint32_t option_length;
};

// A note is exactly this struct, with no trailing text and no descriptors.
struct NoteMessage {
  uint32_t magic;
  uint32_t kind;
  int64_t bytes;
  int64_t memory;
  int64_t quiet_ms;
  int64_t code;
};

// The descriptors a message carried, closed unless taken.
class ReceivedDescriptors {
 public:
  // Released entries hold -1, so only descriptors that were never taken are closed here.
  ~ReceivedDescriptors() {
    for (const int descriptor : descriptors_) close(descriptor);
  }
  void Take(const msghdr& message) {
    for (const cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr;
         control = CMSG_NXTHDR(const_cast<msghdr*>(&message),
                               const_cast<cmsghdr*>(control))) {
      if (control->cmsg_level != SOL_SOCKET ||
          control->cmsg_type != SCM_RIGHTS) {
        continue;
      }
      // The payload length divided by the size of an int gives the count. For example, CMSG_LEN(8)
      // - CMSG_LEN(0) = 8 gives two descriptors.
      const size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int descriptor;
        // Copied with memcpy because the control data need not be aligned for int.
        std::memcpy(&descriptor,
                    CMSG_DATA(control) + i * sizeof(int),  // NOLINT
                    sizeof(int));
        descriptors_.push_back(descriptor);
      }
    }
  }
  size_t size() const { return descriptors_.size(); }
  // Hands the descriptor at `index` to the caller.
  int Release(size_t index) {
    const int descriptor = descriptors_[index];
    descriptors_[index] = -1;
    return descriptor;
  }

 private:
  std::vector<int> descriptors_;
};

// Receives one message into `buffer`, with at most two descriptors; its
// length, 0 when the other end has closed, -1 for a failure or a message
// cut short.
ssize_t ReceiveMessage(int socket, std::vector<char>* buffer,
                       ReceivedDescriptors* descriptors) {
  iovec part = {buffer->data(), buffer->size()};
  // Room for two descriptors only; a sender attaching more sets MSG_CTRUNC.
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  ssize_t length;
  do {
    // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec as they arrive.
    length = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (length < 0 && errno == EINTR);
  // The other end closed before it read what was sent to it.
  if (length < 0 && errno == ECONNRESET) return 0;
  if (length < 0) return -1;
  // Taken before the truncation check, so descriptors that did arrive are still closed when the
  // message is rejected.
  descriptors->Take(message);
  if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return -1;
  return length;
}

// Sends `bytes` with `descriptors` attached (none when empty).
bool SendMessage(int socket, const std::vector<char>& bytes,
                 const std::vector<int>& descriptors) {
  iovec part = {const_cast<char*>(bytes.data()), bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (!descriptors.empty()) {
    message.msg_control = control;
    // Sized to the descriptors actually sent, so one descriptor yields a control message for one.
    message.msg_controllen = CMSG_SPACE(descriptors.size() * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(descriptors.size() * sizeof(int));
    std::memcpy(CMSG_DATA(header), descriptors.data(),
                descriptors.size() * sizeof(int));
  }
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE.
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // A send shorter than the message counts as failure.
  return sent == static_cast<ssize_t>(bytes.size());
}

}  // namespace

bool SendSceneReadRequest(int socket, const SceneReadRequest& request) {
  // Checked first so that both lengths fit the uint32 fields of the header.
  if (request.file.size() > kLongestText ||
      request.option_string.size() > kLongestText) {
    errno = ENAMETOOLONG;
    return false;
  }
  const RequestHeader header = {
      kRequestMagic, static_cast<uint32_t>(request.file.size()),
      static_cast<uint32_t>(request.option_string.size())};
  std::vector<char> bytes(sizeof(header));
  std::memcpy(bytes.data(), &header, sizeof(header));
  bytes.insert(bytes.end(), request.file.begin(), request.file.end());
  bytes.insert(bytes.end(), request.option_string.begin(),
               request.option_string.end());
  return SendMessage(socket, bytes,
                     {request.file_descriptor, request.handover_descriptor});
}

SceneMessageOutcome ReceiveSceneReadRequest(int socket,
                                            SceneReadRequest* request) {
  // Header plus both texts at their limit, plus one byte, so an oversized message is reported as
  // truncated instead of fitting.
  std::vector<char> buffer(sizeof(RequestHeader) + 2 * kLongestText + 1);
  ReceivedDescriptors descriptors;
  const ssize_t length = ReceiveMessage(socket, &buffer, &descriptors);
  if (length == 0) return SceneMessageOutcome::kEnded;
  RequestHeader header;
  if (length < static_cast<ssize_t>(sizeof(header)) ||
      descriptors.size() != 2) {
    return SceneMessageOutcome::kFault;
  }
  std::memcpy(&header, buffer.data(), sizeof(header));
  // The sum is taken in size_t so two large claims cannot wrap. For example, lengths 10 and 5
  // require exactly sizeof(header) + 15 bytes.
  if (header.magic != kRequestMagic ||
      static_cast<size_t>(length) !=
          sizeof(header) + static_cast<size_t>(header.file_length) +
              header.option_length) {
    return SceneMessageOutcome::kFault;
  }
  const char* text = buffer.data() + sizeof(header);
  request->file.assign(text, header.file_length);
  request->option_string.assign(text + header.file_length,
                                header.option_length);
  // Index order follows the order SendSceneReadRequest attaches them: the file first, then the
  // hand-over.
  request->file_descriptor = descriptors.Release(0);
  request->handover_descriptor = descriptors.Release(1);
  return SceneMessageOutcome::kReceived;
}

bool SendSceneReaderNote(int socket, const SceneReaderNote& note) {
  const NoteMessage message = {kNoteMagic,  note.kind,     note.bytes,
                               note.memory, note.quiet_ms, note.code};
  std::vector<char> bytes(sizeof(message));
  std::memcpy(bytes.data(), &message, sizeof(message));
  return SendMessage(socket, bytes, {});
}

SceneMessageOutcome ReceiveSceneReaderNote(int socket, SceneReaderNote* note) {
  // The extra byte makes a longer message fail the exact-size check below instead of passing after
  // being cut.
  std::vector<char> buffer(sizeof(NoteMessage) + 1);
  ReceivedDescriptors descriptors;
  const ssize_t length = ReceiveMessage(socket, &buffer, &descriptors);
  if (length == 0) return SceneMessageOutcome::kEnded;
  NoteMessage message;
  if (length != static_cast<ssize_t>(sizeof(message)) ||
      descriptors.size() != 0) {
    return SceneMessageOutcome::kFault;
  }
  std::memcpy(&message, buffer.data(), sizeof(message));
  // Only kinds 1 to 3 are accepted before the cast to Kind.
  if (message.magic != kNoteMagic ||
      message.kind < SceneReaderNote::kProgress ||
      message.kind > SceneReaderNote::kAnswer) {
    return SceneMessageOutcome::kFault;
  }
  note->kind = static_cast<SceneReaderNote::Kind>(message.kind);
  note->bytes = message.bytes;
  note->memory = message.memory;
  note->quiet_ms = message.quiet_ms;
  note->code = message.code;
  return SceneMessageOutcome::kReceived;
}

}  // namespace zephal
