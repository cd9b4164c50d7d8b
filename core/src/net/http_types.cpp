/*
 * Names methods for the wire, gathers header values by case-insensitive name, and turns a failure
 * into a model::Error, from the status answer when there is one, otherwise from the transport
 * description.
 */
#include "net/http_types.hpp"

#include "model/text.hpp"
#include "net/header_check.hpp"

namespace kelvaro::net {

std::string_view method_name(HttpMethod method) {
    switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Patch: return "PATCH";
    }
    // Reached only for a value outside the enumerators.
    return "GET";
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& header : headers)
        if (equal_ignoring_case(header.name, name)) values.push_back(header.value);
    return values;
}

model::Error HttpFailure::to_error() const {
    if (response)
        return model::error_from_http_status(response->status, response->url, model::answer_excerpt(response->body));
    return model::error_from_http_failure(description);
}

}  // namespace kelvaro::net
