"""Simulated cameras: the camera side of the stream, SSDP, web and mDNS protocols."""
