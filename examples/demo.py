import quelt; print("quelt", quelt.__version__)
