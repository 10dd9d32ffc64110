// Whether the internet is reachable at launch, as the start-up log reports
// it ("Reachable = have internet" or "Reachable = no internet"). Reachable
// here means the machine has a default route, IPv4 or IPv6, through a
// network interface that is up and running (not the loopback): the way out
// a request to the internet would take. It is read from the kernel's tables
// at once; no packet is sent and nothing waits, so an offline machine starts
// as fast as an online one. Nothing else depends on the answer.
#pragma once
#include <set>
#include <string>

// The check itself, over the text of /proc/net/route and /proc/net/ipv6_route
// and the names of the interfaces that are up and running.
bool Reachability_HasDefaultRoute(const std::string& ipv4Routes, const std::string& ipv6Routes,
                                  const std::set<std::string>& interfacesUp);
// Checks the machine, logs the "Reachable = " line on the debug console and
// keeps the answer (once at launch).
void Reachability_CheckAtLaunch();
// The answer kept at launch; false before the check.
bool Reachability_HaveInternet();
