# Packaging (CPack) settings are added here.
