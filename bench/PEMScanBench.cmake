vantrel_bench(PEMScanBench LIBS vantrel_certificates OpenSSL::Crypto)
