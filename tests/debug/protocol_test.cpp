// The debug protocol without sockets: the request grammar's value forms,
// the command name and id, the sequence window, the framing of received
// chunks into one line, the reply buffer and its helpers, and the hand-over
// of a request between the two threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/debug_server.h"
#include "debug/handover.h"
#include "debug/protocol/json_text.h"
#include "debug/protocol/line_framing.h"
#include "debug/protocol/reply.h"
#include "debug/protocol/request_args.h"

namespace {

TEST(DebugGrammar, RequestIdForms) {
  const struct {
    const char* line;
    int32_t id;
  } cases[] = {
      {R"({"cmd":"x","id":"12"})", 12},  // quoted text
      {R"({"cmd":"x","id":12})", 12},    // bare number
      {R"({"cmd":"x","id":0xC})", 12},   // bare text in base 0
      {R"({"cmd":"x","id":-1})", -1},
      {R"({"cmd":"x", "id" : : 7})", 7},  // spaces and colons skipped
      {R"({"cmd":"x"})", 0},              // missing
      {R"({"cmd":"x","id":"abc"})", 0},   // not a number
      {R"({"cmd":"x","id":true})", 0},
      {R"({"id":4294967295})", -1},  // truncated to 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(debug_request_id(c.line), c.id) << c.line;
}

TEST(DebugGrammar, TextForm) {
  const struct {
    const char* line;
    size_t capacity;
    bool found;
    const char* text;
  } cases[] = {
      {R"({"s":"abcdefgh"})", 4, true, "abc"},       // cut to capacity - 1
      {R"({"s":"abc"})", 64, true, "abc"},
      {R"({"s":abc,"t":1})", 64, true, "abc"},       // bare token ends at ','
      {R"({"s":abc})", 64, true, "abc"},             // ... at '}'
      {R"({"s":abc def})", 64, true, "abc"},         // ... at a space
      {R"({"s":abc)", 64, true, "abc"},              // ... at the end
      {R"({"s":abcdefgh})", 4, true, "abc"},
      {R"({"s":255})", 64, true, "0xFF"},            // bare decimal digits become hexadecimal
      {R"({"s":"255"})", 64, true, "255"},           // quoted digits stay
      {R"({"s":12a})", 64, true, "12a"},             // not only digits
      {R"({"s":,"t":1})", 64, true, ""},
      {R"({"s":})", 64, true, ""},
      {R"({"s":)", 64, true, ""},
      {R"({"s":"")", 64, true, ""},
      {R"({"s":"a\"b"})", 64, true, "a\\"},          // no escapes: the quote ends it
      {R"({"s":"open)", 64, true, "open"},           // a quote that never closes
      {R"({"t":"s"})", 64, true, ""},                // "s" as a value: what follows it
      {R"({"t":1})", 64, false, ""},
  };
  for (const auto& c : cases) {
    char out[64] = "unchanged";
    const bool found = debug_arg_text(c.line, "s", c.capacity, out);
    EXPECT_EQ(found, c.found) << c.line;
    if (c.found) {
      EXPECT_STREQ(out, c.text) << c.line;
    }
  }
}

enum class Form { Int, Int64, Hex, Num, Decimal };

// What a numeric reader makes of key "n": its value as text, "absent"
// ("5" for the int form, its default), or "refused KEY".
std::string numeric_read(Form form, const char* line) {
  try {
    switch (form) {
      case Form::Int:
        return std::to_string(debug_arg_int(line, "n", 5));
      case Form::Int64: {
        int64_t v = 5;
        return debug_arg_int64(line, "n", &v) ? std::to_string(v) : "absent";
      }
      case Form::Hex: {
        uint32_t v = 5;
        return debug_arg_hex(line, "n", &v) ? std::to_string(v) : "absent";
      }
      case Form::Num: {
        uint64_t v = 5;
        return debug_arg_num(line, "n", &v) ? std::to_string(v) : "absent";
      }
      case Form::Decimal: {
        double v = 5;
        if (!debug_arg_decimal(line, "n", &v)) return "absent";
        char text[32];
        snprintf(text, sizeof text, "%g", v);
        return text;
      }
    }
  } catch (const DebugArgRefusal& refusal) {
    return std::string("refused ") + refusal.key;
  }
  return "";
}

// Every numeric form reads its spellings and refuses, naming the key, a
// value of the wrong type or text: nothing is read as some other number.
TEST(DebugGrammar, NumericFormsReadTheirSpellingsAndRefuseTheRest) {
  const std::string refused = "refused n";
  const struct {
    Form form;
    const char* line;
    std::string want;
  } cases[] = {
      {Form::Int, R"({"n":12})", "12"},
      {Form::Int, R"({"n":"12"})", "12"},  // quoted
      {Form::Int, R"({"n" : 12 ,"m":1})", "12"},
      {Form::Int, R"({"n":"0x10"})", "16"},
      {Form::Int, R"({"n":010})", "8"},  // octal after a leading 0
      {Form::Int, R"({"n":-2147483648})", "-2147483648"},
      {Form::Int, R"({"n":4294967295})", "-1"},  // kept as its low 32 bits
      {Form::Int, R"({"m":1})", "5"},            // absent: the default
      {Form::Int, R"({"n":"abc"})", refused},
      {Form::Int, R"({"n":1.5})", refused},
      {Form::Int, R"({"n":1e9})", refused},
      {Form::Int, R"({"n":null})", refused},
      {Form::Int, R"({"n":true})", refused},
      {Form::Int, R"({"n":x1})", refused},
      {Form::Int, R"({"n":"12abc"})", refused},
      {Form::Int, R"({"n":+5})", refused},
      {Form::Int, R"({"n":" 5"})", refused},
      {Form::Int, R"({"n":08})", refused},  // not octal
      {Form::Int, R"({"n":"0x"})", refused},
      {Form::Int, R"({"n":-})", refused},
      {Form::Int, R"({"n":,"m":1})", refused},  // empty
      {Form::Int, R"({"n":""})", refused},
      {Form::Int, R"({"n":4294967296})", refused},  // past 32 bits
      {Form::Int, R"({"n":-2147483649})", refused},
      {Form::Int64, R"({"n":4294967296})", "4294967296"},
      {Form::Int64, R"({"n":-16})", "-16"},
      {Form::Int64, R"({"m":1})", "absent"},
      {Form::Int64, R"({"n":9223372036854775808})", refused},
      {Form::Int64, R"({"n":"abc"})", refused},
      {Form::Hex, R"({"n":4096})", "4096"},       // bare digits: decimal
      {Form::Hex, R"({"n":"4096"})", "16534"},    // quoted: hexadecimal
      {Form::Hex, R"({"n":"80010000"})", "2147549184"},
      {Form::Hex, R"({"n":"0x80010000"})", "2147549184"},
      {Form::Hex, R"({"n":2147549184})", "2147549184"},
      {Form::Hex, R"({"n":"0X1f"})", "31"},
      {Form::Hex, R"({"n":1f})", "31"},  // a bare word of hexadecimal digits
      {Form::Hex, R"({"n":"00000000FFFFFFFF"})", "4294967295"},
      {Form::Hex, R"({"n":"FFFFFFFF"})", "4294967295"},
      {Form::Hex, R"({"m":4})", "absent"},
      {Form::Hex, R"({"n":"zz"})", refused},
      {Form::Hex, R"({"n":zz})", refused},
      {Form::Hex, R"({"n":"12zz"})", refused},
      {Form::Hex, R"({"n":,"m":4})", refused},
      {Form::Hex, R"({"n":"0x"})", refused},
      {Form::Hex, R"({"n":-1})", refused},
      {Form::Hex, R"({"n":null})", refused},
      {Form::Hex, R"({"n":1.5})", refused},
      {Form::Hex, R"({"n":"100000000"})", refused},  // past 32 bits
      {Form::Hex, R"({"n":4294967296})", refused},
      // A key's first occurrence counts, even as another key's value.
      {Form::Hex, R"({"cmd":"x","what":"n","n":"10"})", refused},
      {Form::Num, R"({"n":18446744073709551615})", "18446744073709551615"},
      {Form::Num, R"({"n":"0x100000000"})", "4294967296"},
      {Form::Num, R"({"n":"77"})", "77"},  // quoted: base 0
      {Form::Num, R"({"n":"077"})", "63"},
      {Form::Num, R"({"n":077})", "77"},   // bare digits: decimal
      {Form::Num, R"({"m":1})", "absent"},
      {Form::Num, R"({"n":18446744073709551616})", refused},
      {Form::Num, R"({"n":-1})", refused},
      {Form::Num, R"({"n":"x"})", refused},
      {Form::Num, R"({"n":1e3})", refused},
      {Form::Decimal, R"({"n":0.25})", "0.25"},
      {Form::Decimal, R"({"n":"0.25"})", "0.25"},
      {Form::Decimal, R"({"n":-.5})", "-0.5"},
      {Form::Decimal, R"({"n":2e-3})", "0.002"},
      {Form::Decimal, R"({"n":3})", "3"},
      {Form::Decimal, R"({"m":1})", "absent"},
      {Form::Decimal, R"({"n":"abc"})", refused},
      {Form::Decimal, R"({"n":"0.25x"})", refused},
      {Form::Decimal, R"({"n":inf})", refused},
      {Form::Decimal, R"({"n":1e999})", refused},
      {Form::Decimal, R"({"n":.})", refused},
      {Form::Decimal, R"({"n":null})", refused},
  };
  for (const auto& c : cases) EXPECT_EQ(numeric_read(c.form, c.line), c.want) << int(c.form) << " " << c.line;

  // A refusal leaves the value untouched, and its text names the key.
  uint32_t v = 7;
  try {
    debug_arg_hex(R"({"addr":"zz"})", "addr", &v);
    ADD_FAILURE() << "not refused";
  } catch (const DebugArgRefusal& refusal) {
    char text[160];
    debug_arg_refusal_text(refusal, text);
    EXPECT_STREQ(text, "invalid number for addr");
  }
  EXPECT_EQ(v, 7u);
}

TEST(DebugGrammar, CommandName) {
  const std::string long_line(70, 'q');
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {R"({"cmd":"frame","id":3})", "frame"},
      {R"({"id":3,"cmd":"frame"})", "frame"},
      {"frame", "frame"},
      {"frame  \r\r", "frame"},             // trailing spaces and carriage returns go
      {R"({"id":5})", R"({"id":5})"},       // no "cmd": the whole line
      {R"({"cmd":"frame "})", "frame "},    // a quoted trailing space stays
      {long_line, long_line.substr(0, 63)},
      {"\"cmd\":" + std::string(80, 'x'), std::string(63, 'x')},
  };
  for (const auto& c : cases) {
    char name[64];
    debug_request_name(c.line.c_str(), name);
    EXPECT_EQ(name, c.name) << c.line;
  }
}

TEST(DebugGrammar, SequenceWindow) {
  const struct {
    const char* line;
    uint64_t total;
    DebugSeqWindow want;
  } cases[] = {
      {"{}", 10, {0, 10, 0, 0xFFFFFFFFu, 256}},
      {"{}", 2000000, {2000000 - 1048576, 2000000, 0, 0xFFFFFFFFu, 256}},
      {"{}", 1048576, {0, 1048576, 0, 0xFFFFFFFFu, 256}},
      {R"({"seq_lo":5,"seq_hi":"100","count":0})", 10, {5, 100, 0, 0xFFFFFFFFu, 1}},
      {R"({"count":-3})", 10, {0, 10, 0, 0xFFFFFFFFu, 1}},
      {R"({"count":5000})", 10, {0, 10, 0, 0xFFFFFFFFu, 2048}},
      {R"({"count":2048,"addr_lo":"80010000","addr_hi":4096})", 10, {0, 10, 0x80010000u, 0x1000, 2048}},
  };
  for (const auto& c : cases) {
    DebugSeqWindow w;
    debug_arg_seq_window(c.line, c.total, &w);
    EXPECT_EQ(w.seq_lo, c.want.seq_lo) << c.line;
    EXPECT_EQ(w.seq_hi, c.want.seq_hi) << c.line;
    EXPECT_EQ(w.addr_lo, c.want.addr_lo) << c.line;
    EXPECT_EQ(w.addr_hi, c.want.addr_hi) << c.line;
    EXPECT_EQ(w.count, c.want.count) << c.line;
  }
}

TEST(DebugFraming, ChunksIntoOneLine) {
  const std::string full(8191, 'a');
  const struct {
    std::vector<std::string> chunks;
    bool complete;
    bool too_long;
    std::string line;
  } cases[] = {
      {{"abc\n"}, true, false, "abc"},
      {{"a", "b", "c\n"}, true, false, "abc"},           // split over segments
      {{"abc\nzzz"}, true, false, "abc"},               // bytes after the "\n" ignored
      {{"abc\n", "more\n"}, true, false, "abc"},
      {{"abc\r\n"}, true, false, "abc"},
      {{"abc\r", "\n"}, true, false, "abc"},
      {{"abc\r\r\n"}, true, false, "abc\r"},            // one carriage return only
      {{"\n"}, true, false, ""},                        // an empty line is a request
      {{"abc"}, false, false, ""},                       // the client closes before "\n": none
      {{full + "\n"}, true, false, full},                // the longest line
      {{std::string(8000, 'a'), std::string(191, 'a') + "\r\n"}, true, false, full},
      {{full}, false, false, ""},                        // its "\n" is still to come
      {{std::string(8192, 'a') + "\n"}, true, true, ""},  // one character more
      {{full + "a\r\n"}, true, true, ""},
      {{std::string(8000, 'a'), std::string(500, 'a')}, false, true, ""},  // too long already
      {{std::string(8000, 'a'), std::string(500, 'a'), "zz", "z\nnext"}, true, true, ""},
      {{std::string(1 << 20, 'a') + "\n"}, true, true, ""},
  };
  for (const auto& c : cases) {
    DebugLineFramer f;
    bool complete = false;
    for (const std::string& chunk : c.chunks) complete = debug_frame_feed(f, chunk.data(), chunk.size());
    const std::string name = c.chunks[0].substr(0, 16) + " (" + std::to_string(c.chunks[0].size()) + ")";
    EXPECT_EQ(complete, c.complete) << name;
    EXPECT_EQ(f.too_long, c.too_long) << name;
    if (c.complete && !c.too_long) {
      EXPECT_EQ(std::string(f.text), c.line) << name;
    }
  }
}

TEST(DebugFraming, PingFastPath) {
  EXPECT_TRUE(debug_line_is_ping(R"({"cmd":"ping","id":7})"));
  EXPECT_TRUE(debug_line_is_ping(R"({"cmd":"read_ram","note":"ping","id":7})"));  // anywhere
  EXPECT_FALSE(debug_line_is_ping("ping"));
  EXPECT_FALSE(debug_line_is_ping(R"({"cmd":"pings"})"));
}

// The reply as the IO thread would send it.
std::string reply_text() { return std::string(debug_reply().data, debug_reply().length); }

TEST(DebugReplyBuffer, CollectsOnlyWhileServing) {
  ASSERT_TRUE(debug_reply_reserve());
  debug_reply_begin();
  debug_server_send_line("one");
  debug_server_send_fmt("{\"id\":%d}", 4);
  EXPECT_EQ(reply_text(), "one\n{\"id\":4}\n");
  debug_reply_end();
  debug_server_send_line("late");
  debug_server_send_fmt("%s", "late");
  EXPECT_EQ(reply_text(), "one\n{\"id\":4}\n");
  debug_reply_begin();
  EXPECT_EQ(debug_reply().length, 0u);
  debug_reply_end();
}

TEST(DebugReplyBuffer, LongTextsGoThroughTheHeapWhole) {
  ASSERT_TRUE(debug_reply_reserve());
  for (size_t n : {size_t(65535), size_t(65536)}) {
    const std::string text(n, 'x');
    const uint64_t heap_before = debug_reply().heap_formats;
    debug_reply_begin();
    debug_server_send_fmt("%s", text.c_str());
    EXPECT_EQ(debug_reply().heap_formats - heap_before, n == 65536 ? 1u : 0u) << n;
    EXPECT_EQ(reply_text(), text + "\n") << n;
    debug_reply_end();
  }
}

TEST(DebugReplyBuffer, APieceThatWouldPass64MiBIsDroppedAndEarlierLinesStay) {
  ASSERT_TRUE(debug_reply_reserve());
  debug_reply_begin();
  debug_server_send_line("first");
  const std::string big(40u << 20, 'b');
  debug_server_send_line(big.c_str());
  const uint64_t kept = debug_reply().length;
  EXPECT_EQ(kept, 6u + big.size() + 1);
  const std::string more(24u << 20, 'm');  // 64 MiB with the first two: too much
  debug_server_send_line(more.c_str());
  EXPECT_EQ(debug_reply().length, kept);
  debug_server_send_line("last");
  EXPECT_EQ(debug_reply().length, kept + 5);
  EXPECT_EQ(std::string(debug_reply().data, 6), "first\n");
  EXPECT_LE(debug_reply().capacity, uint64_t(DEBUG_REPLY_MAX_BYTES));
  debug_reply_end();
}

TEST(DebugReplyHelpers, JsonEscape) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain path/x.png", "plain path/x.png"},
      {std::string("a\x01" "b"), "a\\u0001b"},
      {"\x1f\n\t", "\\u001F\\u000A\\u0009"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"c:\\dir", "c:\\\\dir"},
      {"\xc3\xa9", "\xc3\xa9"},  // other bytes are copied
      {std::string(1023, 'a'), std::string(1023, 'a')},
      {std::string(1030, 'a'), std::string(1023, 'a')},
      {std::string(1021, 'a') + "\"", std::string(1021, 'a') + "\\\""},
      {std::string(1022, 'a') + "\"z", std::string(1022, 'a')},       // the escape does not fit: ends
      {std::string(1017, 'a') + "\x02", std::string(1017, 'a') + "\\u0002"},
      {std::string(1018, 'a') + "\x02", std::string(1018, 'a')},
  };
  for (const auto& c : cases) {
    char out[DEBUG_JSON_ESCAPE_BYTES];
    EXPECT_EQ(debug_json_escape(out, c.in.c_str()), c.out.size()) << c.in.substr(0, 20);
    EXPECT_EQ(std::string(out), c.out) << c.in.substr(0, 20);
  }
}

TEST(DebugReplyHelpers, HexArrayStopsBeforeTheEnd) {
  const uint32_t words[] = {1, 0xDEADBEEF, 3, 4, 5};
  char big[128] = "x:";
  debug_json_hex_array(big, sizeof big, words, 2);
  EXPECT_STREQ(big, R"(x:["0x00000001","0xDEADBEEF"])");
  char small[40] = "";
  debug_json_hex_array(small, sizeof small, words, 5);
  EXPECT_STREQ(small, R"(["0x00000001","0xDEADBEEF"])");
  char empty[40] = "";
  debug_json_hex_array(empty, sizeof empty, words, 0);
  EXPECT_STREQ(empty, "[]");
}

// One step of the exchange between the IO thread and the emulation thread.
enum Step { kOffer, kTake, kTimeOut, kAnswer, kFinish };

TEST(DebugHandover, ALateCompletionIsDiscardedAndTheNewRequestStillRuns) {
  DebugHandover h;
  uint64_t taken = 0;
  const struct {
    Step step;
    uint64_t number;       // offered, taken or answered
    bool result;           // an answer's verdict
    uint64_t pending;      // what the emulation thread sees afterwards
  } script[] = {
      {kOffer, 1, true, 1},
      {kTake, 1, true, 1},     // the emulation thread copies request 1 and runs it
      {kTimeOut, 0, true, 1},  // the IO thread gives up: the state stays pending
      {kOffer, 2, true, 2},    // the next client's hand-over
      {kAnswer, 1, false, 2},  // request 1 ends late: discarded
      {kTake, 2, true, 2},
      {kAnswer, 2, true, 0},
      {kFinish, 2, true, 0},
  };
  for (const auto& s : script) {
    switch (s.step) {
      case kOffer: EXPECT_EQ(debug_handover_offer(h), s.number); break;
      case kTake:
        taken = debug_handover_pending(h);
        EXPECT_EQ(taken, s.number);
        break;
      case kTimeOut: break;
      case kAnswer: EXPECT_EQ(debug_handover_answer(h, s.number), s.result) << s.number; break;
      case kFinish:
        EXPECT_TRUE(debug_handover_answered(h, s.number));
        debug_handover_finish(h, s.number);
        break;
    }
    EXPECT_EQ(debug_handover_pending(h), s.pending) << "after step " << int(s.step) << " " << s.number;
  }
  EXPECT_FALSE(debug_handover_answered(h, 1));
  EXPECT_EQ(taken, 2u);
}

}  // namespace
