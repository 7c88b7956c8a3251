/*
 * Keeps the receiver as a plain pointer and creates the Linux client.
 */
#include "http/httpclient.h"

#include "http/httpclientimpllinux.h"

HttpClient::~HttpClient() = default;

void HttpClient::registerHandler(HttpClientHandle* handler) {
  receiver_ = handler;
}

HttpClient* HttpCreateInstance() { return new HttpClientLinux(); }
