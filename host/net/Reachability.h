#pragma once

// The internet connection's status, asked synchronously on the main thread: 0 not reachable,
// 1 Wi-Fi, 2 cellular. HOST_REACHABILITY=auto|none|wifi|wwan (default auto); auto answers 1
// when the kernel has a default route or a non-loopback interface is up with an address.
namespace host {

enum ReachabilityStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

ReachabilityStatus internetConnectionStatus();

} // namespace host
