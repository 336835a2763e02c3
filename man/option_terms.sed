# help2man makes an option that stands alone on its line a hanging paragraph (.HP, the option,
# .IP); make it a term (.TP, the option) as it does for the others.
/^\.HP$/{
  N
  N
  s/^\.HP\n\(.*\)\n\.IP$/.TP\n\1/
}
