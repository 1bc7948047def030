// The CLI session's receive path (telnet filtering, the state machine with its look-then-take rule, the
// cap on untaken text and the masking of secrets) fed bytes without a socket.
//
// Input: a state byte, two seed bytes, three secrets (a length byte, then that many bytes folded into
// letters and digits), then the stream.
// Properties:
//   - nothing is sent but telnet refusals (IAC WONT x, IAC DONT x) and, only in LoggingIn, the user name or
//     the password with CR LF, at most one of them for each arrival;
//   - no secret, in any letter case, appears in the shown text, also when its echo is cut into pieces;
//   - no NUL and no telnet command reaches the shown text unasked: a NUL shows as its stand-in;
//   - untaken text never exceeds the cap, and a taken reply holds the text its state waited for;
//   - LoggedIn comes only from LoggingIn and leaves the state Idle.
#include "FuzzInput.h"

#include "loader/CliReceiver.h"

#include <QList>

namespace {

void Check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

constexpr qint64 kCap = 2048;
const CliState kStates[] = {
    CliState::Start,           CliState::LoggingIn,     CliState::Idle,
    CliState::ReadingIpConfig, CliState::RunningScript, CliState::CheckpointDescription,
    CliState::ReadingNeighbors};

QByteArray TakeSecret(FuzzInput& input)
{
    static const char kAlnum[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int length = input.TakeByte() % 7;
    QByteArray secret;
    for (int i = 0; i < length; ++i)
        secret += kAlnum[input.TakeByte() % 62];
    return secret;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t stateByte = input.TakeByte();
    uint32_t seed = input.TakeByte();
    seed |= static_cast<uint32_t>(input.TakeByte()) << 8;
    const QByteArray user = "Admin";
    const QByteArray password = TakeSecret(input);
    const QByteArray secret1 = TakeSecret(input);
    const QByteArray secret2 = TakeSecret(input);

    QByteArray shown;
    QByteArray sentThisArrival;
    int loginAnswersThisArrival = 0;
    CliState stateBefore = CliState::Start;
    CliReceiver* receiverPointer = nullptr;
    CliReceiver::Output output;
    output.send = [&](const QByteArray& bytes) {
        const bool refusal = bytes.size() % 3 == 0 && bytes.startsWith('\xff');
        if (refusal) {
            for (qsizetype i = 0; i < bytes.size(); i += 3)
                Check(bytes[i] == '\xff' && (bytes[i + 1] == '\xfc' || bytes[i + 1] == '\xfe'));
            return;
        }
        Check(receiverPointer->State() == CliState::LoggingIn);
        Check(bytes == user + "\r\n" || bytes == password + "\r\n");
        Check(++loginAnswersThisArrival == 1);
        sentThisArrival += bytes;
    };
    output.show = [&](const QString& text) {
        Check(!text.isEmpty());
        for (const QChar c : text)
            Check(c.unicode() <= 0xFF && c.unicode() != 0);
        shown += text.toLatin1();
    };
    output.loggedIn = [&] {
        Check(stateBefore == CliState::LoggingIn && receiverPointer->State() == CliState::Idle);
    };
    output.replyTaken = [&](CliState state, const QByteArray& text) {
        Check(state == stateBefore);
        if (state == CliState::RunningScript)
            Check(text.toLower().contains("execute all: radio done"));
        if (state == CliState::ReadingIpConfig)
            Check(text.toLower().contains("200-ethernet interface 1") && text.contains('>'));
        if (state == CliState::CheckpointDescription)
            Check(text.toLower().contains("200 set ok"));
    };

    CliReceiver receiver(output, kCap);
    receiverPointer = &receiver;
    receiver.SetCredentials(user, password);
    receiver.AddSecret(secret1);
    receiver.AddSecret(secret2);
    receiver.SetAwaitedReply(CliState::CheckpointDescription, [](const QByteArray& untaken) {
        return untaken.toLower().contains("200 set ok");
    });
    receiver.SetState(kStates[stateByte % std::size(kStates)]);

    const char* stream = input.RestData();
    size_t at = 0;
    uint32_t turn = seed;
    for (const size_t chunk : ChunkSizes(seed, input.RestSize())) {
        turn = turn * 1103515245u + 12345u;
        if ((turn >> 16) % 11 == 0)
            receiver.SetState(kStates[(turn >> 20) % std::size(kStates)]);
        loginAnswersThisArrival = 0;
        stateBefore = receiver.State();
        receiver.Receive(QByteArray(stream + at, static_cast<qsizetype>(chunk)));
        at += chunk;
        Check(receiver.Untaken().size() <= kCap);
    }
    stateBefore = receiver.State();
    receiver.ShowRest();
    Check(receiver.Untaken().isEmpty() && !receiver.Holding());

    const QByteArray lowerShown = shown.toLower();
    for (const QByteArray& secret : {password, secret1, secret2}) {
        if (!secret.isEmpty())
            Check(!lowerShown.contains(secret.toLower()));
    }
    return 0;
}
