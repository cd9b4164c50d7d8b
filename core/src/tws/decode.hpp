#pragma once
// Decoding one incoming frame payload into an IncomingMessage.
//
//     auto message = decode_message(payload, server_version);
//     if (!message) log(message.error().text());   // malformed: drop the frame
//     else std::visit(handler, *message);

#include <string_view>

#include "model/error.hpp"
#include "tws/messages.hpp"

namespace kelvaro::tws {

// A payload that does not end with NUL is an error (cut short).
// An unknown message id gives UnknownMessage (the frame is skipped whole).
// A known message with too few fields or a field that does not parse as its
// type gives an error naming the message and the field; fields left over at
// the end are ignored. Never reads outside the payload.
model::Result<IncomingMessage> decode_message(std::string_view payload, int server_version);

}  // namespace kelvaro::tws
